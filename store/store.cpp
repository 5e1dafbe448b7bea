#include "store/store.h"

#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_time.h"
#include "platform/platform_error.h"
#include "store/data_file.h"

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace store {
namespace {

constexpr int LOCK_TIMEOUT_MS = 5000;
// The daily copies kept: the 14 newest by the dates in their names.
constexpr int COPIES_KEPT = 14;

std::function<std::optional<QString>(testing::ReadStep)> g_read_failure;
std::function<QDate()> g_today;

std::optional<QString> injected(testing::ReadStep step)
{
    return g_read_failure ? g_read_failure(step) : std::nullopt;
}

enum class Found { Nothing, Inventory, Unreadable };

// The data file as a writer found it.
struct OnDisk {
    Found found = Found::Nothing;
    std::optional<QByteArray> bytes;
};

struct Current {
    OnDisk before;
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
    std::optional<QString> failure = injected(testing::ReadStep::Open);
    if (failure)
        throw StoreError(u"%1 konnte nicht geöffnet werden: %2"_s.arg(shown, *failure));
    QByteArray bytes;
    try {
        bytes = platform::read_file(db_file());
    } catch (const platform::ReadError& e) {
        if (e.step() == platform::ReadError::Step::Open)
            throw StoreError(u"%1 konnte nicht geöffnet werden: %2"_s.arg(shown, e.text()));
        failure = e.text();
    }
    if (!failure)
        failure = injected(testing::ReadStep::Read);
    if (failure)
        throw StoreError(u"%1 konnte nicht gelesen werden: %2"_s.arg(shown, *failure));
    return bytes;
}

// What a save will replace, without building the map.
OnDisk on_disk(std::optional<QByteArray> bytes)
{
    if (!bytes)
        return {};
    const Found found = data_file::is_inventory(*bytes) ? Found::Inventory : Found::Unreadable;
    return {found, std::move(bytes)};
}

Current read_current()
{
    std::optional<QByteArray> bytes = read_bytes();
    if (!bytes)
        return {};
    std::optional<Bestand> parsed = data_file::parse(*bytes);
    if (!parsed)
        return {{Found::Unreadable, std::move(bytes)}, {}};
    return {{Found::Inventory, std::move(bytes)}, std::move(*parsed)};
}

// Keeps a data file that could not be read, so that a save never destroys
// what might still be rescued by hand.
QString set_aside_unreadable()
{
    const QString stem = db_file() + QStringLiteral(".unlesbar-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = stem + QLatin1Char('-') + QString::number(n);
    QFile file(db_file());
    if (!file.rename(target))
        throw StoreError(
            QStringLiteral("%1 konnte nicht nach %2 verschoben werden: %3")
                .arg(QDir::toNativeSeparators(db_file()), QDir::toNativeSeparators(target), file.errorString()));
    return target;
}

// Every writer needs the folder that start-up fixed: without it the lock
// file and the data file would land in the working directory.
void require_data_folder()
{
    if (appdata_path().isEmpty() || db_file().isEmpty())
        throw StoreError(u"Der Datenordner ist nicht festgelegt: store::prepare_data_folder() muss zuerst laufen."_s);
}

// Anything at the path is left alone, as at start-up; if it is no folder,
// the write fails with its own text.
void ensure_data_folder()
{
    require_data_folder();
    try {
        platform::create_folder(appdata_path());
    } catch (const platform::PlatformError& e) {
        throw StoreError(u"Der Datenordner konnte nicht angelegt werden: %1"_s.arg(e.text()));
    }
}

QString backup_folder()
{
    return QDir(appdata_path()).filePath(u"Sicherung"_s);
}

// The names of the files that the program replaces, in the data folder and
// among the copies (the day captured): only their unfinished new files are
// the program's.
const QString DATA_FILES = u"bestand\\.json(?:\\.vor-import)?"_s;
const QString COPY_FILES = u"bestand-([0-9]{4}-[0-9]{2}-[0-9]{2})\\.json"_s;

// Sicherung is the program's own only while it is a real folder: a link
// there leads into a folder that is someone else's.
bool backup_folder_is_ours(const QFileInfo& folder)
{
    return folder.isDir() && !folder.isSymLink();
}

// Under the lock no other writer is running: what a killed one left is garbage.
void remove_unfinished_writes()
{
    platform::remove_unfinished_replacements(appdata_path(), DATA_FILES);
    if (backup_folder_is_ours(QFileInfo(backup_folder())))
        platform::remove_unfinished_replacements(backup_folder(), COPY_FILES);
}

// The one line of standard output that a copy which could not be made gives.
void report(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString copy_name(const QDate& day)
{
    return u"bestand-%1.json"_s.arg(day.toString(u"yyyy-MM-dd"_s));
}

// Keeps the newest copies by the dates in their names, whatever the clock
// says today: a clock set wrong once must not take every copy with it.
void remove_old_copies(const QDir& folder)
{
    static const QRegularExpression copy(u"^%1$"_s.arg(COPY_FILES));
    QList<QPair<QDate, QString>> copies;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = copy.match(file.fileName());
        const QDate day = match.hasMatch() ? QDate::fromString(match.captured(1), u"yyyy-MM-dd"_s) : QDate();
        if (day.isValid() && !file.isSymLink())
            copies.append({day, file.fileName()});
    }
    std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = COPIES_KEPT; i < copies.size(); ++i) {
        const QString& name = copies[i].second;
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(folder.filePath(name).toStdU16String()), ec);
        if (ec)
            report(u"Alte Sicherungskopie nicht entfernt: %1: %2"_s.arg(QDir::toNativeSeparators(folder.filePath(name)),
                                                                        platform::error_text(ec)));
    }
}

// Before the first change of a day, the data file as it was is kept as
// Sicherung/bestand-YYYY-MM-DD.json, so that a change gone wrong can be
// undone by importing that copy. A copy that cannot be made does not stop
// the change. Gives the copy's path when this call made it.
std::optional<QString> keep_daily_copy(const QByteArray& bytes)
{
    const QDate today = g_today ? g_today() : QDate::currentDate();
    const QDir folder(backup_folder());
    const QFileInfo folder_info(folder.path());
    if ((folder_info.exists() || folder_info.isSymLink()) && !backup_folder_is_ours(folder_info)) {
        report(u"Sicherungskopie nicht angelegt: %1 ist kein Ordner des Programms"_s.arg(
            QDir::toNativeSeparators(folder.path())));
        return std::nullopt;
    }
    const QFileInfo copy(folder.filePath(copy_name(today)));
    if (copy.exists() || copy.isSymLink())
        return std::nullopt;
    try {
        platform::create_folder(folder.path());
        platform::replace_file(copy.filePath(), bytes);
    } catch (const platform::PlatformError& e) {
        report(u"Sicherungskopie nicht angelegt: %1"_s.arg(e.text()));
        return std::nullopt;
    }
    remove_old_copies(folder);
    return copy.filePath();
}

// The change counts for more than its copy: when the disk has no room for
// a step right after the day's copy took some, the copy goes and the step
// is tried once more.
void with_room_from_copy(const std::optional<QString>& copy, const std::function<void()>& step)
{
    try {
        step();
    } catch (const platform::PlatformError& e) {
        if (!copy || e.cause() != platform::PlatformError::Cause::NoRoom)
            throw;
        std::error_code ec;
        if (!std::filesystem::remove(std::filesystem::path(copy->toStdU16String()), ec))
            throw;
        report(u"Sicherungskopie wieder entfernt, der Platz reichte nicht für sie und die Änderung: %1"_s.arg(
            QDir::toNativeSeparators(*copy)));
        step();
    }
}

// Gives where an unreadable data file went.
std::optional<QString> write(const Bestand& bestand, const OnDisk& before)
{
    try {
        remove_unfinished_writes();
        std::optional<QString> copy;
        std::optional<QString> set_aside;
        if (before.found == Found::Unreadable)
            set_aside = set_aside_unreadable();
        else if (before.found == Found::Inventory)
            copy = keep_daily_copy(*before.bytes);
        const QByteArray bytes = data_file::serialise(bestand);
        with_room_from_copy(copy, [&] { platform::replace_file(db_file(), bytes); });
        return set_aside;
    } catch (const platform::PlatformError& e) {
        throw StoreError(e.text());
    }
}

} // namespace

void testing::set_read_failure(std::function<std::optional<QString>(ReadStep)> failure)
{
    g_read_failure = std::move(failure);
}

void testing::set_today(std::function<QDate()> today)
{
    g_today = std::move(today);
}

struct WriteLock::Private {
    platform::FileLock lock;
    explicit Private(const QString& path)
        : lock(path)
    {
    }
};

WriteLock::WriteLock()
{
    require_data_folder();
    d = std::make_unique<Private>(db_file() + QStringLiteral(".lock"));
    // Another holder is in the middle of a save, which takes milliseconds;
    // one that died has lost its lock with it.
    const QDeadlineTimer deadline(LOCK_TIMEOUT_MS);
    try {
        while (!d->lock.try_lock()) {
            if (deadline.hasExpired())
                throw StoreError(
                    QStringLiteral("Die Sperrdatei %1 wird gerade von einem anderen Fenster oder Programm gehalten.")
                        .arg(QDir::toNativeSeparators(db_file() + QStringLiteral(".lock"))));
            QThread::msleep(2);
        }
    } catch (const platform::PlatformError& e) {
        throw StoreError(u"Die Sperrdatei im Ordner %1 konnte nicht angelegt werden: %2"_s.arg(
            QDir::toNativeSeparators(appdata_path()), e.text()));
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
    write(bestand, on_disk(read_bytes()));
}

void replace_whole(const QByteArray& bytes, std::filesystem::file_time_type modified)
{
    ensure_data_folder();
    WriteLock lock;
    try {
        remove_unfinished_writes();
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
                QDir::toNativeSeparators(db_file()), platform::error_text(ec)));
        if (previous) {
            std::optional<QString> copy;
            if (data_file::is_inventory(*previous))
                copy = keep_daily_copy(*previous);
            with_room_from_copy(
                copy, [&] { platform::Replacement(db_file() + u".vor-import"_s, *previous, previous_time).commit(); });
        }
        incoming.commit();
    } catch (const platform::PlatformError& e) {
        throw StoreError(e.text());
    }
}

Bestand modify(const std::function<bool(Bestand&)>& change)
{
    return modify(change, IfUnreadable::SetAside).bestand;
}

Modified modify(const std::function<bool(Bestand&)>& change, IfUnreadable if_unreadable)
{
    WriteLock lock;
    Current current = read_current();
    if (current.before.found == Found::Unreadable && if_unreadable == IfUnreadable::Refuse)
        throw StoreError(
            u"Die Datendatei %1 ist unlesbar: ihr Inhalt ist kein Bestand."_s.arg(QDir::toNativeSeparators(db_file())));
    if (!change(current.bestand))
        return {std::move(current.bestand), std::nullopt};
    std::optional<QString> set_aside = write(current.bestand, current.before);
    return {std::move(current.bestand), std::move(set_aside)};
}

} // namespace store
