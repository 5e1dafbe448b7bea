// Test builds of the program (see CMakeLists.txt): the real start-up, with an
// update check that asks a local server instead of the vendor's and lets a
// test close the main window by writing a line to standard input.
#include "app/startup.h"
#include "update/lorvu_updater.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>

#ifdef Q_OS_WIN
#include <thread>
#else
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

#ifdef Q_OS_WIN
// Windows has no notifier for a pipe: a thread of its own waits for the line
// and is ended with the process.
void close_on_input(const QPointer<QWidget>& window)
{
    std::thread([window] {
        if (std::fgetc(stdin) == EOF)
            return; // no input at all: run until closed by hand
        QMetaObject::invokeMethod(
            qApp,
            [window] {
                if (window)
                    window->close();
            },
            Qt::QueuedConnection);
    }).detach();
}
#else
void close_on_input(const QPointer<QWidget>& window)
{
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, qApp, [input, window] {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) <= 0) {
            input->setEnabled(false); // no input at all: run until closed by hand
            return;
        }
        if (window)
            window->close();
    });
}
#endif

void probe_update_check(const QPointer<QWidget>& owner)
{
    QMetaObject::invokeMethod(
        qApp, [owner] { close_on_input(owner); }, Qt::QueuedConnection);
    // A test that runs this build names its server's address, which has a port of the moment.
    const QString base = qEnvironmentVariable("LORVU_PROBE_BASE_ADDRESS", QStringLiteral(LORVU_PROBE_BASE_ADDRESS));
    update::Settings settings = LorvuUpdater::settings(owner, QUrl(base));
#ifdef LORVU_PROBE_EXTRA_ROOT
    settings.trusted_roots = QSslCertificate::fromPath(QStringLiteral(LORVU_PROBE_EXTRA_ROOT));
#endif
#ifdef LORVU_PROBE_ANSWER_YES
    settings.ask = [](const QString&, const QString&) { return true; };
#endif
#ifdef LORVU_PROBE_RECORD_START
    // Records the hand-over instead of running a Windows installer here.
    settings.start_process = [](const platform::InstallerFile& installer, const QStringList& arguments) {
        const QString program = installer.path();
        QFile record(QStringLiteral(LORVU_PROBE_RECORD_START));
        if (record.open(QIODevice::WriteOnly | QIODevice::Append))
            record.write((program + u' ' + arguments.join(u' ') + u'\n').toUtf8());
        std::printf("Installer gestartet: %s %s\n", qUtf8Printable(program), qUtf8Printable(arguments.join(u' ')));
    };
#endif
    update::check_for_updates(settings);
}

} // namespace

int main(int argc, char* argv[])
{
    return run(argc, argv, probe_update_check);
}
