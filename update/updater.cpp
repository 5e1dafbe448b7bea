#include "update/updater.h"

#include "fetch/https_client.h"
#include "platform/installer_file.h"
#include "platform/platform_error.h"
#include "signature/code_signature.h"
#include "text/text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace update {
namespace {

class UpdateError : public platform::Error {
public:
    using platform::Error::Error;
};

// The version text is a short line; anything much longer is not one.
constexpr qsizetype MAX_VERSION_TEXT = 4096;

// Replaces whatever path base_address has; scheme, host and port stay.
QUrl with_path(const QUrl& base_address, const QString& path)
{
    QUrl url = base_address;
    url.setPath(path);
    return url;
}

// What a version text may be: short, of letters, digits, '.', '-', '+' and
// blanks ("1.3 beta"). Anything else (a web page, an error text) is a
// failed check, never a question. An empty text is no newer version.
constexpr qsizetype MAX_VERSION_LENGTH = 32;
bool could_be_a_version(const QString& trimmed)
{
    if (trimmed.size() > MAX_VERSION_LENGTH)
        return false;
    return std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'.' ||
               u == u'-' || u == u'+' || u == u' ';
    });
}

QString failure_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

QUrl version_url(const QUrl& base_address)
{
    return with_path(base_address, u"/downloads/lorvu_windows_version.txt"_s);
}

QUrl setup_url(const QUrl& base_address)
{
    return with_path(base_address, u"/downloads/Lorvu_Setup.exe"_s);
}

QString setup_path(const QString& temp_folder)
{
    return QDir(temp_folder).filePath(u"lorvu_update_setup.exe"_s);
}

// The first differing character decides: "2.0" counts as newer than "10.0" because '2' sorts after
// '1'. Equal texts are not newer, and an empty remote text never is.
bool is_newer(const QString& remote_version, const QString& current_version)
{
    return text::compare_code_points(remote_version, current_version) > 0;
}

void check_for_updates(const Settings& settings)
{
    try {
        QString remote_version;
        try {
            const QByteArray body =
                fetch::fetch(version_url(settings.base_address),
                             fetch::Connection{settings.trusted_roots, settings.version_timeout}, MAX_VERSION_TEXT);
            remote_version = text::trim(QString::fromUtf8(body));
            if (!could_be_a_version(remote_version))
                throw fetch::FetchError(u"die Antwort von %1 ist keine Versionsangabe"_s.arg(
                    version_url(settings.base_address).toDisplayString()));
        } catch (const fetch::FetchError& e) {
            settings.print(u"Update-Server nicht erreichbar: %1"_s.arg(e.text()));
            return;
        }
        if (!is_newer(remote_version, settings.current_version))
            return;
        const QString question =
            u"Eine neue Version (%1) ist verfügbar.\nMöchten Sie das Update jetzt installieren?"_s.arg(remote_version);
        if (settings.ask(u"Update verfügbar"_s, question))
            download_and_install(settings);
    } catch (const std::exception& e) {
        settings.print(u"Unerwarteter Fehler beim Update-Check: %1"_s.arg(failure_text(e)));
    } catch (...) {
        settings.print(u"Unerwarteter Fehler beim Update-Check: unbekannter Fehler"_s);
    }
}

void download_and_install(const Settings& settings)
{
    QString failure;
    try {
        if (settings.temp_folder.isEmpty() || !QFileInfo(settings.temp_folder).isDir())
            throw UpdateError(u"Der temporäre Ordner „%1“ wurde nicht gefunden."_s.arg(
                QDir::toNativeSeparators(settings.temp_folder)));
        const QString path = setup_path(settings.temp_folder);

        // The file is opened only once the server has answered without an
        // error status, so such an answer leaves an earlier file as it was.
        std::optional<platform::InstallerFile> file;
        fetch::stream(
            setup_url(settings.base_address), fetch::Connection{settings.trusted_roots, settings.setup_timeout},
            MAX_INSTALLER_SIZE, [&] { file.emplace(path); },
            [&](QByteArrayView chunk) {
                if (!chunk.isEmpty())
                    file->write(chunk);
            });
        if (!file)
            throw UpdateError(u"Der Server hat keine Datei geliefert."_s);
        file->seal();
        if (const auto problem = signature::code_signature_problem(file->handle(), path, settings.trusted_roots,
                                                                   settings.expected_publisher))
            throw UpdateError(*problem);
        // Started from the file held open since it was written, so what runs
        // is what was verified; a swap of its name is still worth refusing.
        file->check_still_at_path();
        settings.start_process(*file, {u"/SILENT"_s, u"/SP-"_s, u"/NOCANCEL"_s});
        settings.end_program(0);
        return;
    } catch (const std::exception& e) {
        failure = failure_text(e);
    } catch (...) {
        failure = u"unbekannter Fehler"_s;
    }
    settings.show_error(u"Download Fehler"_s,
                        u"Das Update konnte nicht heruntergeladen werden.\n\nBitte prüfen Sie Ihre "
                        u"Internetverbindung.\nFehler: %1"_s.arg(failure));
}

} // namespace update
