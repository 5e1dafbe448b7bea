// The update check of test builds of the program (see CMakeLists.txt): it
// asks a local server instead of the vendor's and lets a test close the
// main window by writing a line to standard input.
#include "platform/process.h"
#include "update/lorvu_updater.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void close_main_window_on_input()
{
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, qApp, [input] {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) <= 0) {
            input->setEnabled(false); // no input at all: run until closed by hand
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"MainWindow"_s)
                widget->close();
        }
    });
}

} // namespace

void probe_update_check()
{
    QMetaObject::invokeMethod(qApp, close_main_window_on_input, Qt::QueuedConnection);
    update::Settings settings = LorvuUpdater::settings(QUrl(QStringLiteral(LORVU_PROBE_BASE_ADDRESS)));
#ifdef LORVU_PROBE_EXTRA_ROOT
    settings.trusted_roots = QSslCertificate::fromPath(QStringLiteral(LORVU_PROBE_EXTRA_ROOT));
#endif
#ifdef LORVU_PROBE_ANSWER_YES
    settings.ask = [](const QString&, const QString&) { return true; };
#endif
#ifdef LORVU_PROBE_RECORD_START
    // Records the hand-over instead of running a Windows installer here.
    settings.start_process = [](const QString& program, const QStringList& arguments) {
        QFile record(QStringLiteral(LORVU_PROBE_RECORD_START));
        if (record.open(QIODevice::WriteOnly | QIODevice::Append))
            record.write((program + u' ' + arguments.join(u' ') + u'\n').toUtf8());
        std::printf("Installer gestartet: %s %s\n", qUtf8Printable(program), qUtf8Printable(arguments.join(u' ')));
    };
#endif
    update::check_for_updates(settings);
}
