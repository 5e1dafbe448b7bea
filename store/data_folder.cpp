#include "store/data_folder.h"

#include "platform/file_io.h"
#include "platform/system.h"

#include <QDir>
#include <QStandardPaths>

namespace store {
namespace {

QString g_appdata_path;
QString g_db_file;

} // namespace

QString appdata_root()
{
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (!appdata.isEmpty() || platform::is_windows())
        return appdata;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

std::optional<QString> prepare_data_folder()
{
    const QString root = appdata_root();
    if (root.isEmpty())
        return QStringLiteral("Die Umgebungsvariable APPDATA ist nicht gesetzt.");
    g_appdata_path = QDir(root).filePath(QStringLiteral("Lorvu"));
    g_db_file = QDir(g_appdata_path).filePath(QStringLiteral("bestand.json"));

    try {
        platform::create_folder(g_appdata_path);
    } catch (const platform::PlatformError& e) {
        return QStringLiteral("Der Datenordner konnte nicht angelegt werden: %1").arg(e.text());
    }
    return std::nullopt;
}

QString appdata_path()
{
    return g_appdata_path;
}

QString db_file()
{
    return g_db_file;
}

} // namespace store
