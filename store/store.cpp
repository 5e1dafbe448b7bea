#include "store/store.h"

#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_time.h"
#include "platform/platform_error.h"
#include "store/data_file.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace store {
namespace {

constexpr int LOCK_TIMEOUT_MS = 5000;

std::function<std::optional<QString>(testing::ReadStep)> g_read_failure;

std::optional<QString> injected(testing::ReadStep step)
{
    return g_read_failure ? g_read_failure(step) : std::nullopt;
}

enum class Found { Nothing, Inventory, Unreadable };

struct Current {
    Found found = Found::Nothing;
    Bestand bestand;
};

// The data file's bytes; nothing where there is no file. A file that could
// not be read in full throws: its content is unknown, and neither an empty
// map nor setting it aside would be right.
std::optional<QByteArray> read_bytes()
{
    const QFileInfo info(db_file());
    // A folder in its place: saving fails on it anyway, and there is nothing to keep.
    if (db_file().isEmpty() || !info.exists() || info.isDir())
        return std::nullopt;
    const QString shown = QDir::toNativeSeparators(db_file());
    QFile file(db_file());
    std::optional<QString> failure = injected(testing::ReadStep::Open);
    if (!failure && !file.open(QIODevice::ReadOnly))
        failure = file.errorString();
    if (failure)
        throw StoreError(u"%1 konnte nicht geöffnet werden: %2"_s.arg(shown, *failure));
    QByteArray bytes = file.readAll();
    failure = injected(testing::ReadStep::Read);
    if (!failure && file.error() != QFileDevice::NoError)
        failure = file.errorString();
    if (failure)
        throw StoreError(u"%1 konnte nicht gelesen werden: %2"_s.arg(shown, *failure));
    return bytes;
}

// What a save will replace, without building the map.
Found found_in(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return Found::Nothing;
    return data_file::is_inventory(*bytes) ? Found::Inventory : Found::Unreadable;
}

Current read_current()
{
    const std::optional<QByteArray> bytes = read_bytes();
    if (!bytes)
        return {};
    std::optional<Bestand> parsed = data_file::parse(*bytes);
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

QString native_path(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Anything at the path is left alone, as at start-up; if it is no folder,
// the write fails with its own text.
void ensure_data_folder()
{
    const QString folder = appdata_path();
    if (folder.isEmpty())
        throw StoreError(u"Der Datenordner ist nicht bekannt."_s);
    const QFileInfo info(folder);
    if (info.exists() || info.isSymLink())
        return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), ec);
    if (ec)
        throw StoreError(u"Der Datenordner %1 konnte nicht angelegt werden: %2"_s.arg(native_path(folder),
                                                                                      platform::error_text(ec)));
}

void write(const Bestand& bestand, Found before)
{
    if (before == Found::Unreadable)
        set_aside_unreadable();
    try {
        // Under the lock no other save is running: what a killed one left is garbage.
        platform::remove_unfinished_replacements(db_file());
        platform::replace_file(db_file(), data_file::serialise(bestand));
    } catch (const platform::PlatformError& e) {
        throw StoreError(e.text());
    }
}

} // namespace

void testing::set_read_failure(std::function<std::optional<QString>(ReadStep)> failure)
{
    g_read_failure = std::move(failure);
}

struct WriteLock::Private {
    platform::FileLock lock;
    explicit Private(const QString& path)
        : lock(path)
    {
    }
};

WriteLock::WriteLock()
    : d(std::make_unique<Private>(db_file() + QStringLiteral(".lock")))
{
    // Another holder is in the middle of a save, which takes milliseconds;
    // one that died has lost its lock with it.
    const QDeadlineTimer deadline(LOCK_TIMEOUT_MS);
    try {
        while (!d->lock.try_lock()) {
            if (deadline.hasExpired())
                throw StoreError(
                    QStringLiteral("Die Sperrdatei %1 wird gerade von einem anderen Fenster oder Programm gehalten.")
                        .arg(db_file() + QStringLiteral(".lock")));
            QThread::msleep(2);
        }
    } catch (const platform::PlatformError& e) {
        throw StoreError(
            u"Die Sperrdatei im Ordner %1 konnte nicht angelegt werden: %2"_s.arg(appdata_path(), e.text()));
    }
}

WriteLock::~WriteLock() = default;

Bestand load()
{
    try {
        return read_current().bestand;
    } catch (const StoreError&) {
        return {};
    }
}

void save(const Bestand& bestand)
{
    WriteLock lock;
    write(bestand, found_in(read_bytes()));
}

void replace_whole(const QByteArray& bytes, std::filesystem::file_time_type modified)
{
    ensure_data_folder();
    WriteLock lock;
    try {
        platform::remove_unfinished_replacements(db_file());
        platform::Replacement incoming(db_file(), bytes, modified);
        // A replacement by mistake must not cost the user's data.
        std::optional<QByteArray> previous;
        std::error_code ec;
        std::filesystem::file_time_type previous_time;
        try {
            previous = read_bytes();
            if (previous)
                previous_time = platform::last_write_time(db_file(), ec);
        } catch (const StoreError& e) {
            throw StoreError(u"Die bisherige Datendatei konnte nicht gesichert werden: %1"_s.arg(e.text()));
        }
        if (ec)
            throw StoreError(u"Die bisherige Datendatei konnte nicht gesichert werden: %1: %2"_s.arg(
                native_path(db_file()), platform::error_text(ec)));
        if (previous)
            platform::Replacement(db_file() + u".vor-import"_s, *previous, previous_time).commit();
        incoming.commit();
    } catch (const platform::PlatformError& e) {
        throw StoreError(e.text());
    }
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
