#include "app/main_window.h"
#include "store/data_folder.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ui::apply_theme(app);

    if (const auto failure = store::prepare_data_folder()) {
        std::fprintf(stderr, "Lorvu Inventar: %s\n", failure->toUtf8().constData());
        ui::dialogs::error(nullptr, QStringLiteral("Lorvu Inventar"),
                           QStringLiteral("Lorvu Inventar kann nicht starten.\n\n%1").arg(*failure));
        return 1;
    }

    MainWindow mainwindow;
    mainwindow.show();
    return app.exec();
}
