#include "windows/shopping_list_file.h"

#include "platform/error_text.h"
#include "store/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

using namespace Qt::Literals::StringLiterals;

namespace einkaufszettel {

QString folder()
{
    return QDir::toNativeSeparators(QDir(store::appdata_root()).filePath(u"lorvu"_s));
}

QString dateipfad()
{
    return QDir::toNativeSeparators(QDir(folder()).filePath(u"Einkaufszettel.txt"_s));
}

QString datum(const QDate& date)
{
    return u"%1.%2.%3"_s.arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QByteArray content(const QDate& date, const QList<Fehlmenge>& rows, const QList<ZusatzArtikel>& extras,
                   platform::LineEnd line_end)
{
    const QByteArray eol = platform::line_end_text(line_end);
    QByteArray out;
    out += (u"Einkaufszettel vom "_s + datum(date)).toUtf8() + eol;
    out += QByteArray(30, '-') + eol;
    out += eol;
    for (const Fehlmenge& row : rows)
        out += QByteArray::number(row.fehlmenge) + ' ' + row.name.toUtf8() + eol;
    for (const ZusatzArtikel& extra : extras)
        out += extra.menge.toUtf8() + ' ' + extra.name.toUtf8() + eol;
    return out;
}

std::optional<QString> write(const QString& path, const QByteArray& bytes)
{
    // std::filesystem rather than QDir::mkpath, which gives no reason.
    const QString dir = QFileInfo(path).path();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dir.toStdU16String()), ec);
    if (ec)
        return platform::error_text(ec);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString e = file.errorString();
        file.close();
        return e;
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return std::nullopt;
}

} // namespace einkaufszettel
