#include "app/main_window.h"
#include "app/startup.h"
#include "ui/theme.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ui::apply_theme(app);

    if (const std::optional<int> exit_status = prepare_start_up())
        return *exit_status;

    MainWindow mainwindow;
    mainwindow.show();
    return app.exec();
}
