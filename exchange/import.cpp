/*
 * Replaces the program's data with a JSON file the user picks. The file is read into memory once
 * together with its modification time, checked as UTF-8 and as JSON, compared with the data file
 * itself, and only then handed to the store. Failures on the way are thrown and end in one error
 * box, except for invalid JSON, which has a message of its own.
 */
#include "exchange/import.h"

#include "platform/error.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_time.h"
#include "store/json_scanner.h"
#include "store/store.h"
#include "text/utf8_check.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QPointer>

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

using namespace Qt::Literals::StringLiterals;

namespace exchange {
namespace {

// Ends the import with "Fehler beim Kopieren: {reason}".
class CopyFailure : public platform::Error {
public:
    using platform::Error::Error;
};

// Bytes and time travel together, since the store is given both.
struct FileCopy {
    QByteArray bytes;
    std::filesystem::file_time_type modified;
};

FileCopy read_whole(const QString& path)
{
    FileCopy copy;
    try {
        copy.bytes = platform::read_file(path);
    } catch (const platform::ReadError& e) {
        const QString step = e.step() == platform::ReadError::Step::Open ? u"geöffnet"_s : u"gelesen"_s;
        // The three-argument arg() fills all places in one pass, so a "%2" within the path is not
        // taken for a placeholder.
        throw CopyFailure(u"%1 konnte nicht %2 werden: %3"_s.arg(QDir::toNativeSeparators(path), step, e.text()));
    }
    std::error_code ec;
    copy.modified = platform::last_write_time(path, ec);
    if (ec)
        throw CopyFailure(u"Die Änderungszeit von %1 konnte nicht gelesen werden: %2"_s.arg(
            QDir::toNativeSeparators(path), platform::error_text(ec)));
    return copy;
}

// Compares the files themselves, not the spelling of their paths, so a link or a relative path to
// the same file is recognised. The paths are built from UTF-16 to keep umlauts independent of the
// local 8-bit encoding.
bool is_same_file(const QString& a, const QString& b)
{
    std::error_code ec; // a path that does not exist is no other file's twin
    return std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                       std::filesystem::path(b.toStdU16String()), ec);
}

void copy_failed(QWidget* mainwindow, const QString& reason)
{
    ui::dialogs::themed_error(mainwindow, u"Fehler"_s, u"Fehler beim Kopieren: %1"_s.arg(reason));
}

} // namespace

void import_lorvu_bestand(QWidget* mainwindow)
{
    // The file dialog runs an event loop of its own: without its owner
    // afterwards, nothing is copied.
    const QPointer<QWidget> owner(mainwindow);
    const std::optional<QString> chosen = ui::dialogs::open_file(
        mainwindow, u"Heruntergeladene bestand.json auswählen"_s, {{u"JSON Dateien"_s, u"*.json"_s}});
    // Cancelling ends without a message. A null mainwindow ends here too, as the guard is then
    // null from the start.
    if (!chosen || !owner)
        return;

    try {
        // The bytes checked are the bytes copied, even if the file changes
        // on disk meanwhile.
        const FileCopy copy = read_whole(*chosen);
        // Checked before the JSON, so that an encoding error is reported with its own reason
        // instead of as invalid JSON.
        if (const std::optional<QString> failure = text::utf8_failure(copy.bytes))
            throw CopyFailure(*failure);
        if (!store::json::is_document(copy.bytes)) {
            ui::dialogs::themed_error(mainwindow, u"Fehler"_s,
                                      u"Die ausgewählte Datei ist keine gültige JSON-Datei."_s);
            return;
        }
        // The data file must not be imported onto itself; without this check it would be replaced
        // by its own content and success reported.
        if (is_same_file(*chosen, store::db_file()))
            throw CopyFailure(
                u"Die gewählte Datei ist die Datendatei %1 selbst."_s.arg(QDir::toNativeSeparators(store::db_file())));
        // The only step that changes the store, so a file refused above leaves the data as it was.
        store::replace_whole(copy.bytes, copy.modified);
    } catch (const platform::Error& e) { // the import's own failures and the store's
        copy_failed(mainwindow, e.text());
        return;
    } catch (const std::exception& e) {
        // Covers exceptions that carry only a byte string, such as std::bad_alloc, which is
        // decoded in the local encoding.
        copy_failed(mainwindow, QString::fromLocal8Bit(e.what()));
        return;
    }
    // Reached only when the store has returned without throwing. The main window is not refreshed
    // here, which is why the text points to the next start or a refresh.
    ui::dialogs::themed_information(
        mainwindow, u"Import abgeschlossen"_s,
        u"Dein Bestand wurde erfolgreich importiert!\n\nDie Daten sind beim nächsten Start oder nach dem Aktualisieren verfügbar."_s);
}

} // namespace exchange
