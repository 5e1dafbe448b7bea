#pragma once

#include "store/bestand.h"
#include "store/shopping_list_file.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>

class QCloseEvent;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

// The shopping list: the inventory's shortfalls, computed once when the
// window opens, and extra articles typed in by hand, exported together as
// the dated shopping list file. Never writes the data file.
class EinkaufszettelWindow : public QWidget {
    Q_OBJECT
public:
    explicit EinkaufszettelWindow(QWidget* mainwindow);

    void generiere_festen_bestand();
    void add_extra();
    void add_item_and_focus();
    // The close guard, run by the window's close button: closes the window,
    // after a Yes to the closing question when it holds extra articles.
    void on_closing();
    // Writes the file with today's local date and opens it in the viewer.
    void export_to_txt();
    void export_to_txt(const QDate& heute);

    // The shortfall rows from top to bottom, as the export reads them.
    QList<store::einkaufszettel::Fehlmenge> fehlmengen() const;

private:
    void setup_ui();

    store::Bestand bestand;
    QList<store::einkaufszettel::ZusatzArtikel> zusatz_artikel;

    QTreeWidget* tree = nullptr;
    QFrame* input_frame = nullptr;
    QLineEdit* entry_extra_name = nullptr;
    QLineEdit* entry_extra_menge = nullptr;
    QPushButton* btn_add = nullptr;
    QListWidget* extra_listbox = nullptr;
    QPushButton* btn_print = nullptr;

    // Owns the close question and the export's error box.
    QPointer<QWidget> m_mainwindow;
    bool m_asking = false;    // the closing question is open
    bool m_may_close = false; // answered Yes: the next close event goes through

protected:
    // Only the window's own close button comes here: closing the main window
    // ends the event loop without closing its children one by one.
    void closeEvent(QCloseEvent* event) override;
};
