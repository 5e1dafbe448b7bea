#include "exchange/import.h"

#include "exchange/json_text.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/file_time.h"
#include "platform/platform_error.h"
#include "store/json_scanner.h"
#include "store/store.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

using namespace Qt::Literals::StringLiterals;

namespace exchange {
namespace {

namespace fs = std::filesystem;

// Ends the import with "Fehler beim Kopieren: {reason}".
struct CopyFailure {
    QString reason;
};

struct FileCopy {
    QByteArray bytes;
    fs::file_time_type modified;
};

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

fs::path fs_path(const QString& path)
{
    return fs::path(path.toStdU16String());
}

QString system_text(const std::error_code& ec)
{
    return platform::error_text(ec);
}

void ensure_data_folder(const QString& folder)
{
    if (folder.isEmpty())
        throw CopyFailure{u"Der Datenordner ist nicht bekannt."_s};
    // Anything at the path is left alone, as at start-up; if it is no folder,
    // the copy below fails with its own text.
    const QFileInfo info(folder);
    if (info.exists() || info.isSymLink())
        return;
    std::error_code ec;
    fs::create_directories(fs_path(folder), ec);
    if (ec)
        throw CopyFailure{u"Der Datenordner %1 konnte nicht angelegt werden: %2"_s.arg(shown(folder), system_text(ec))};
}

FileCopy read_whole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CopyFailure{u"%1 konnte nicht geöffnet werden: %2"_s.arg(shown(path), file.errorString())};
    FileCopy copy;
    copy.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw CopyFailure{u"%1 konnte nicht gelesen werden: %2"_s.arg(shown(path), file.errorString())};
    std::error_code ec;
    copy.modified = platform::last_write_time(path, ec);
    if (ec)
        throw CopyFailure{
            u"Die Änderungszeit von %1 konnte nicht gelesen werden: %2"_s.arg(shown(path), system_text(ec))};
    return copy;
}

// A complete copy with its time, beside the file it is to replace, so that
// the replacement is one rename and never shows a partial file.
// replace_file brings the bytes to disk; the time can only be set to the full precision
// of the file system by path, hence the staging name.
class StagedFile {
public:
    StagedFile(const QString& target, const FileCopy& copy)
        : m_target(target)
        , m_staging(target + u".neu"_s)
    {
        try {
            platform::replace_file(m_staging, copy.bytes);
        } catch (const platform::PlatformError& e) {
            throw CopyFailure{u"%1 konnte nicht geschrieben werden: %2"_s.arg(shown(m_staging), e.text())};
        }
        std::error_code ec;
        platform::set_last_write_time(m_staging, copy.modified, ec);
        if (ec) {
            QFile::remove(m_staging);
            throw CopyFailure{
                u"Die Änderungszeit von %1 konnte nicht gesetzt werden: %2"_s.arg(shown(m_staging), system_text(ec))};
        }
    }
    ~StagedFile()
    {
        if (!m_in_place)
            QFile::remove(m_staging);
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void replace_target()
    {
        if (const std::optional<QString> failure = platform::rename_over(m_staging, m_target))
            throw CopyFailure{u"%1 konnte nicht ersetzt werden: %2"_s.arg(shown(m_target), *failure)};
        m_in_place = true;
    }

private:
    QString m_target;
    QString m_staging;
    bool m_in_place = false;
};

bool is_same_file(const QString& a, const QString& b)
{
    std::error_code ec; // a path that does not exist is no other file's twin
    return fs::equivalent(fs_path(a), fs_path(b), ec);
}

void copy_over_data_file(const QString& chosen, const FileCopy& copy)
{
    const QString db = store::db_file();
    if (is_same_file(chosen, db))
        throw CopyFailure{u"Die gewählte Datei ist die Datendatei %1 selbst."_s.arg(shown(db))};

    store::WriteLock lock;
    // The new copy is complete before anything is replaced, so a failed
    // write leaves the data file and its kept copy as they were.
    StagedFile incoming(db, copy);
    // An import by mistake must not cost the user's data: the file it
    // replaces stays beside it until the next import.
    if (QFileInfo::exists(db)) {
        FileCopy previous;
        try {
            previous = read_whole(db);
        } catch (const CopyFailure& failure) {
            throw CopyFailure{u"Die bisherige Datendatei konnte nicht gesichert werden: %1"_s.arg(failure.reason)};
        }
        StagedFile kept(db + u".vor-import"_s, previous);
        kept.replace_target();
    }
    incoming.replace_target();
}

void copy_failed(QWidget* mainwindow, const QString& reason)
{
    ui::dialogs::themed_error(mainwindow, u"Fehler"_s, u"Fehler beim Kopieren: %1"_s.arg(reason));
}

} // namespace

void import_lorvu_bestand(QWidget* mainwindow)
{
    const std::optional<QString> chosen = ui::dialogs::open_file(
        mainwindow, u"Heruntergeladene bestand.json auswählen"_s, {{u"JSON Dateien"_s, u"*.json"_s}});
    if (!chosen)
        return;

    try {
        ensure_data_folder(store::appdata_path());
        // The bytes checked are the bytes copied, even if the file changes
        // on disk meanwhile.
        const FileCopy copy = read_whole(*chosen);
        if (const std::optional<QString> failure = utf8_failure(copy.bytes))
            throw CopyFailure{*failure};
        if (!store::json::is_document(copy.bytes)) {
            ui::dialogs::themed_error(mainwindow, u"Fehler"_s,
                                      u"Die ausgewählte Datei ist keine gültige JSON-Datei."_s);
            return;
        }
        copy_over_data_file(*chosen, copy);
    } catch (const CopyFailure& failure) {
        copy_failed(mainwindow, failure.reason);
        return;
    } catch (const store::StoreError& e) {
        copy_failed(mainwindow, e.text());
        return;
    } catch (const std::exception& e) {
        copy_failed(mainwindow, QString::fromLocal8Bit(e.what()));
        return;
    }
    ui::dialogs::themed_information(
        mainwindow, u"Import abgeschlossen"_s,
        u"Dein Bestand wurde erfolgreich importiert!\n\nDie Daten sind beim nächsten Start oder nach dem Aktualisieren verfügbar."_s);
}

} // namespace exchange
