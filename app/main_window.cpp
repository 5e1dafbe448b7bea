/*
 * Builds the main menu in the constructor and turns each click into a working window, the import
 * or the search, whose code is in suchen.cpp. The widgets are children of the window or of its
 * search frame, so Qt deletes them along with it. A click goes from the button's signal through
 * ui::guarded to a member function; for a working window, that function makes a new one with the
 * menu as parent and shows it without waiting. Closing the menu ends the event loop, even with
 * working windows still open.
 */
#include "app/main_window.h"

#include "exchange/import.h"
#include "ui/accessible.h"
#include "ui/guarded.h"
#include "ui/icon.h"
#include "ui/metrics.h"
#include "ui/named.h"
#include "ui/theme.h"
#include "ui/working_window.h"
#include "windows/auffuellen_window.h"
#include "windows/einkaufszettel_window.h"
#include "windows/inventar_window.h"
#include "windows/verbrauch_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using ui::named;

namespace {

// A widget at its natural size, centred, with space above and below.
QLayout* padded(QWidget* widget, int space_above_and_below)
{
    // The cell starts without a parent; the addLayout() call that receives it takes ownership.
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(0, space_above_and_below, 0, space_above_and_below);
    cell->setSpacing(0);
    // Without an alignment the layout would stretch a button across the whole column.
    cell->addWidget(widget, 0, Qt::AlignHCenter);
    return cell;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"MainWindow"_s);
    setWindowTitle(u"Lorvu Inventar"_s);
    resize(300, 500);
    ui::fit_when_shown(this);
    ui::set_window_icon(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The menu stands in column 1, which takes the full width, so its cells stay centred when the
    // window is widened.
    grid->setColumnStretch(1, 1);

    hauptmenue_label = named(new QLabel(u"Hauptmenü"_s, this), u"hauptmenue_label"_s);
    QFont title_font(u"Arial"_s, 20);
    title_font.setBold(false);
    hauptmenue_label->setFont(title_font);
    grid->addLayout(padded(hauptmenue_label, 20), 0, 1);

    // A width of 0 keeps the button's natural width. The grid has no spacing of its own, so
    // neighbouring buttons stand 10 + 10 = 20 pixels apart.
    auto menu_button = [this, grid](const QString& name, const QString& text, int row, int width_in_chars) {
        auto* button = named(new QPushButton(text, this), name);
        if (width_in_chars > 0)
            ui::set_width_in_characters(button, width_in_chars);
        grid->addLayout(padded(button, 10), row, 1);
        return button;
    };
    // Rows 1 and 2 stay empty and, with no spacing, take no height.
    inventar_button = menu_button(u"inventar_button"_s, u"Inventar"_s, 3, 20);
    verbrauch_button = menu_button(u"verbrauch_button"_s, u"Verbrauch"_s, 4, 20);
    einkauf_button = menu_button(u"einkauf_button"_s, u"Auffüllen"_s, 5, 20);
    einkaufszettel_button = menu_button(u"einkaufszettel_button"_s, u"Einkaufszettel"_s, 6, 20);
    // This caption has 29 characters, too many for the width of 20 used above, so it passes 0.
    import_button = menu_button(u"import_button"_s, u"Daten von Web-App importieren"_s, 7, 0);

    suche_frame = named(new QFrame(this), u"suche_frame"_s);
    auto* search = new QVBoxLayout(suche_frame);
    search->setContentsMargins(10, 10, 10, 10);
    search->setSpacing(0);
    auto* suche_label = new QLabel(u"Inventar durchsuchen:"_s, suche_frame);
    search->addWidget(suche_label, 0, Qt::AlignHCenter);
    suche_entry = named(new QLineEdit(suche_frame), u"suche_entry"_s);
    ui::label_for(suche_label, suche_entry);
    ui::set_width_in_characters(suche_entry, 25);
    search->addLayout(padded(suche_entry, 5));
    suche_button = named(new QPushButton(u"Suchen"_s, suche_frame), u"suche_button"_s);
    ui::set_role(suche_button, ui::Role::Primary);
    search->addLayout(padded(suche_button, 5));
    grid->addLayout(padded(suche_frame, 20), 8, 1);

    // No row takes extra height: what is left stays empty below the menu.
    grid->setRowStretch(9, 1);

    // A plain QWidget has no default button as a QDialog does, so Return needs its own connection
    // to start the search.
    connect(suche_entry, &QLineEdit::returnPressed, this, ui::guarded(this, [this] { suchen(); }));
    connect(suche_button, &QPushButton::clicked, this, ui::guarded(this, [this] { suchen(); }));
    connect(inventar_button, &QPushButton::clicked, this, ui::guarded(this, [this] { oeffne_inventar(); }));
    connect(verbrauch_button, &QPushButton::clicked, this, ui::guarded(this, [this] { oeffne_verbrauch(); }));
    connect(einkauf_button, &QPushButton::clicked, this, ui::guarded(this, [this] { oeffne_auffuellen(); }));
    connect(einkaufszettel_button, &QPushButton::clicked, this, ui::guarded(this, [this] { oeffne_einkaufszettel(); }));
    connect(import_button, &QPushButton::clicked, this, ui::guarded(this, [this] { importieren(); }));
}

// Each click opens a new window of its kind; each deletes itself when closed.
void MainWindow::oeffne_inventar()
{
    (new InventarWindow(this))->show();
}
void MainWindow::oeffne_verbrauch()
{
    (new VerbrauchWindow(this))->show();
}
void MainWindow::oeffne_auffuellen()
{
    (new AuffuellenWindow(this))->show();
}
void MainWindow::oeffne_einkaufszettel()
{
    (new EinkaufszettelWindow(this))->show();
}
void MainWindow::importieren()
{
    exchange::import_lorvu_bestand(this);
}

// exit() ends all event loops of this thread, including the nested one of an open box.
void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // exit(), not quit(): quit() would first ask every open window to close,
    // and the shopping list window would ask about its extra articles.
    QCoreApplication::exit(0);
}
