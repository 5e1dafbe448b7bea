// The yardstick of bench_startup: a bare Qt Widgets window of the main
// window's size with the same label, buttons and entry, in Qt's own look.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(u"MainWindow"_s);
    window.setWindowTitle(u"Lorvu Inventar"_s);
    window.resize(300, 500);
    auto* grid = new QGridLayout(&window);
    int row = 0;
    grid->addWidget(new QLabel(u"Hauptmenü"_s), row++, 0, Qt::AlignHCenter);
    for (const QString& text :
         {u"Inventar"_s, u"Verbrauch"_s, u"Auffüllen"_s, u"Einkaufszettel"_s, u"Daten von Web-App importieren"_s})
        grid->addWidget(new QPushButton(text), row++, 0, Qt::AlignHCenter);
    grid->addWidget(new QLabel(u"Inventar durchsuchen:"_s), row++, 0, Qt::AlignHCenter);
    grid->addWidget(new QLineEdit, row++, 0, Qt::AlignHCenter);
    grid->addWidget(new QPushButton(u"Suchen"_s), row++, 0, Qt::AlignHCenter);
    grid->setRowStretch(row, 1);
    window.show();
    return app.exec();
}
