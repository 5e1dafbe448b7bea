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

#ifdef LORVU_PROBE_EXTRA_ROOT
// The certificates of a PEM file in DER form, read without a TLS library,
// as the program carries them.
platform::Certificates der_certificates(const QString& pem_file)
{
    QFile file(pem_file);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    platform::Certificates certificates;
    QByteArray base64;
    bool inside = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        if (text == "-----BEGIN CERTIFICATE-----") {
            inside = true;
            base64.clear();
        } else if (text == "-----END CERTIFICATE-----") {
            inside = false;
            certificates.append(QByteArray::fromBase64(base64));
        } else if (inside) {
            base64 += text;
        }
    }
    return certificates;
}
#endif

void probe_update_check(const QPointer<QWidget>& owner)
{
    QMetaObject::invokeMethod(
        qApp, [owner] { close_on_input(owner); }, Qt::QueuedConnection);
    // A test that runs this build names its server's address, which has a port of the moment.
    const QString base = qEnvironmentVariable("LORVU_PROBE_BASE_ADDRESS", QStringLiteral(LORVU_PROBE_BASE_ADDRESS));
    update::Settings settings = update::LorvuUpdater::settings(owner, QUrl(base));
#ifdef LORVU_PROBE_EXTRA_ROOT
    settings.trusted_roots = der_certificates(QStringLiteral(LORVU_PROBE_EXTRA_ROOT));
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
