#include "update/lorvu_updater.h"

#include "platform/process.h"
#include "update/dialog_poster.h"

#include <QDir>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

const QString LorvuUpdater::CURRENT_VERSION = u"1.3"_s;
const QUrl LorvuUpdater::BASE_ADDRESS = QUrl(u"https://downloads.lorvu.example"_s);
const QUrl LorvuUpdater::VERSION_URL = update::version_url(BASE_ADDRESS);
const QUrl LorvuUpdater::SETUP_URL = update::setup_url(BASE_ADDRESS);
const QString LorvuUpdater::EXPECTED_PUBLISHER = u"Lorvu Software"_s;

update::Settings LorvuUpdater::settings(const QUrl& base_address)
{
    update::Settings s;
    s.current_version = CURRENT_VERSION;
    s.base_address = base_address;
    s.expected_publisher = EXPECTED_PUBLISHER;
    s.temp_folder = QDir::tempPath();
    s.ask = update::ask_on_ui_thread;
    s.show_error = update::show_error_on_ui_thread;
    s.start_process = platform::start_detached;
    s.end_program = platform::end_process_now;
    s.print = [](const QString& line) {
        std::fputs(line.toUtf8().append('\n').constData(), stdout);
        std::fflush(stdout);
    };
    return s;
}

void LorvuUpdater::check_for_updates()
{
    update::check_for_updates(settings());
}

void LorvuUpdater::download_and_install()
{
    update::download_and_install(settings());
}
