/*
 * Binds the general update routines to this program's version, server and publisher, and to the
 * real dialogs, process start and process end. Both entry points build a new Settings value for
 * each call, so nothing carries over from one call to the next.
 */
#include "update/lorvu_updater.h"

#include "lorvu_version.h"
#include "platform/process.h"
#include "update/dialog_poster.h"

#include <QDir>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace update {

const QString LorvuUpdater::CURRENT_VERSION = QStringLiteral(LORVU_VERSION);
// Must stand above the two URLs: statics of one source file are initialised in the order of their
// definitions, and both are built from this one.
const QUrl LorvuUpdater::BASE_ADDRESS = QUrl(u"https://downloads.lorvu.example"_s);
const QUrl LorvuUpdater::VERSION_URL = update::version_url(BASE_ADDRESS);
const QUrl LorvuUpdater::SETUP_URL = update::setup_url(BASE_ADDRESS);
const QString LorvuUpdater::EXPECTED_PUBLISHER = u"Lorvu Software"_s;

update::Settings LorvuUpdater::settings(const QPointer<QWidget>& owner, const QUrl& base_address)
{
    update::Settings s;
    s.current_version = CURRENT_VERSION;
    s.base_address = base_address;
    s.expected_publisher = EXPECTED_PUBLISHER;
    s.temp_folder = QDir::tempPath();
    // The QPointer is captured by value, because the callback outlives this call; its copy turns
    // null once the window is deleted.
    s.ask = [owner](const QString& title, const QString& message) {
        return update::ask_on_ui_thread(owner, title, message);
    };
    s.show_error = [owner](const QString& title, const QString& message) {
        update::show_error_on_ui_thread(owner, title, message);
    };
    s.start_process = [](const platform::InstallerFile& installer, const QStringList& arguments) {
        installer.start_detached(arguments);
    };
    s.end_program = platform::end_process_now;
    s.print = [](const QString& line) {
        std::fputs(line.toUtf8().append('\n').constData(), stdout);
        std::fflush(stdout);
    };
    return s;
}

void LorvuUpdater::check_for_updates(const QPointer<QWidget>& owner)
{
    update::check_for_updates(settings(owner));
}

void LorvuUpdater::download_and_install(const QPointer<QWidget>& owner)
{
    update::download_and_install(settings(owner));
}

} // namespace update
