#include "app/main_window.h"
#include "app/startup.h"
#include "platform/process.h"
#include "ui/theme.h"
#include "update/lorvu_updater.h"

#include <QApplication>
#include <QThread>

#include <memory>

// The program checks with LorvuUpdater's fixed settings. Test builds of this
// same start-up (tests/CMakeLists.txt) compile in a check of their own.
#ifdef LORVU_UPDATE_CHECK
void LORVU_UPDATE_CHECK();
#else
#define LORVU_UPDATE_CHECK LorvuUpdater::check_for_updates
#endif

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ui::apply_theme(app);

    if (const std::optional<int> exit_status = prepare_start_up())
        return *exit_status;

    MainWindow mainwindow;
    mainwindow.show();

    std::unique_ptr<QThread> update_check(QThread::create(LORVU_UPDATE_CHECK));
    update_check->start();
    const int status = app.exec();
    // The check never keeps the program alive: a check or download still
    // running when the main window closes is dropped with the whole process.
    if (update_check->isRunning())
        platform::end_process_now(status);
    update_check->wait();
    return status;
}
