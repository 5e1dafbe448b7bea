/*
 * Takes the program from preparing the data folder to the exit status. The QApplication has to
 * exist first, because a failing prepare_start_up() shows an error box, and the main window is
 * built only once the folder is ready. The update check runs on a second thread beside the event
 * loop.
 */
#include "app/startup.h"

#include "app/main_window.h"
#include "platform/process.h"
#include "store/data_folder.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <memory>

std::optional<int> prepare_start_up()
{
    const std::optional<QString> failure = store::prepare_data_folder();
    // An empty optional means success; otherwise it holds the message to show.
    if (!failure)
        return std::nullopt;
    std::fprintf(stderr, "Lorvu Inventar: %s\n", failure->toUtf8().constData());
    ui::dialogs::error(nullptr, QStringLiteral("Lorvu Inventar"),
                       QStringLiteral("Lorvu Inventar kann nicht starten.\n\n%1").arg(*failure));
    return 1;
}

int run(int argc, char* argv[], const UpdateCheck& update_check)
{
    QApplication app(argc, argv);
    ui::apply_theme(app);

    if (const std::optional<int> exit_status = prepare_start_up())
        return *exit_status;

    MainWindow mainwindow;
    mainwindow.show();

    // The thread gets its own copy of this pointer, which turns null when the window is destroyed.
    // update_check is captured by reference: run() does not return before the thread has ended.
    const QPointer<QWidget> owner(&mainwindow);
    std::unique_ptr<QThread> check_thread(QThread::create([&update_check, owner] { update_check(owner); }));
    check_thread->start();
    const int status = app.exec();
    // The check never keeps the program alive: a check or download still
    // running when the main window closes is dropped with the whole process.
    if (check_thread->isRunning())
        platform::end_process_now(status);
    check_thread->wait();
    return status;
}
