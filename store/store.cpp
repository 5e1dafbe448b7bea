#include "store/store.h"

#include "platform/file_replace.h"
#include "store/data_file.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include <optional>

namespace store {
namespace {

constexpr int LOCK_TIMEOUT_MS = 5000;
constexpr int LOCK_POLL_MS = 10;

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
    // The new file is complete on disk beside the data file before it takes
    // the data file's place in one step, which waits out a reader that holds
    // the data file open for a moment.
    const QString staging = db_file() + QStringLiteral(".neu");
    QSaveFile file(staging);
    // Never fall back to writing the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw StoreError(file.errorString());
    const QByteArray bytes = data_file::serialise(bestand);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw StoreError(file.errorString());
    if (const std::optional<QString> failure = platform::replace_file(staging, db_file())) {
        QFile::remove(staging);
        throw StoreError(*failure);
    }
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
    // QLockFile's own wait doubles its pause up to seconds, so that a peer
    // that saves often can keep the lock from us until the time-out (seen on
    // Windows, where file work is slower); ask again at a short, even pace.
    const QDeadlineTimer deadline(LOCK_TIMEOUT_MS);
    while (!d->lock.tryLock(0)) {
        if (d->lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            break;
        QThread::msleep(LOCK_POLL_MS);
    }
    if (d->lock.isLocked())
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
