#include "store/store.h"

#include "store/data_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <optional>

namespace store {
namespace {

constexpr int LOCK_TIMEOUT_MS = 5000;

enum class Found { Nothing, Inventory, Unreadable };

struct Current {
    Found found = Found::Nothing;
    Bestand bestand;
};

// Reads the data file; without a map to fill, only tells what is there.
Current read_current(bool want_map = true)
{
    const QFileInfo info(db_file());
    if (db_file().isEmpty() || !info.exists())
        return {};
    if (info.isDir())
        return {Found::Nothing, {}}; // saving fails on it anyway; nothing to keep
    QFile file(db_file());
    if (!file.open(QIODevice::ReadOnly))
        return {Found::Unreadable, {}};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {Found::Unreadable, {}};
    if (!want_map)
        return {data_file::is_inventory(bytes) ? Found::Inventory : Found::Unreadable, {}};
    std::optional<Bestand> parsed = data_file::parse(bytes);
    if (!parsed)
        return {Found::Unreadable, {}};
    return {Found::Inventory, std::move(*parsed)};
}

// Keeps a data file that could not be read, so that a save never destroys
// what might still be rescued by hand.
void set_aside_unreadable()
{
    const QString stem = db_file() + QStringLiteral(".unlesbar-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = stem + QLatin1Char('-') + QString::number(n);
    QFile file(db_file());
    if (!file.rename(target))
        throw StoreError(
            QStringLiteral("%1 konnte nicht nach %2 verschoben werden: %3").arg(db_file(), target, file.errorString()));
}

void write(const Bestand& bestand, Found before)
{
    if (before == Found::Unreadable)
        set_aside_unreadable();
    QSaveFile file(db_file());
    // Never fall back to writing the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw StoreError(file.errorString());
    const QByteArray bytes = data_file::serialise(bestand);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw StoreError(file.errorString());
}

} // namespace

struct WriteLock::Private {
    QLockFile lock;
    explicit Private(const QString& path)
        : lock(path)
    {
    }
};

WriteLock::WriteLock()
    : d(std::make_unique<Private>(db_file() + QStringLiteral(".lock")))
{
    if (d->lock.tryLock(LOCK_TIMEOUT_MS))
        return;
    switch (d->lock.error()) {
    case QLockFile::LockFailedError:
        throw StoreError(
            QStringLiteral("Die Sperrdatei %1 wird gerade von einem anderen Fenster oder Programm gehalten.")
                .arg(db_file() + QStringLiteral(".lock")));
    case QLockFile::PermissionError:
        throw StoreError(QStringLiteral("Keine Berechtigung für die Sperrdatei im Ordner %1.").arg(appdata_path()));
    default:
        throw StoreError(
            QStringLiteral("Die Sperrdatei im Ordner %1 konnte nicht angelegt werden.").arg(appdata_path()));
    }
}

WriteLock::~WriteLock() = default;

Bestand load()
{
    return read_current().bestand;
}

void save(const Bestand& bestand)
{
    WriteLock lock;
    write(bestand, read_current(false).found);
}

Bestand modify(const std::function<bool(Bestand&)>& change)
{
    WriteLock lock;
    Current current = read_current();
    if (!change(current.bestand))
        return current.bestand;
    write(current.bestand, current.found);
    return current.bestand;
}

} // namespace store
