#pragma once

#include "store/bestand.h"
#include "store/store.h"
#include "windows/inventar_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// Maintains the list of items: adds an item or gives it new numbers from
// the three entries, and deletes the marked rows after a question each.
// Every change is a read-change-write of the data file, so nothing that
// other windows wrote meanwhile is lost; afterwards the window shows the
// map as written.
class InventarWindow : public QWidget {
    Q_OBJECT
public:
    using Column = InventarModel::Column;
    static constexpr Column Name = InventarModel::Name;
    static constexpr Column Ist = InventarModel::Ist;
    static constexpr Column Soll = InventarModel::Soll;

    explicit InventarWindow(QWidget* owner);

    void add_item();
    void delete_item();
    // Makes the row of `name` current and marked, or row `otherwise` (the
    // last one at most) when it is gone.
    void go_to_row_of(const QString& name, int otherwise, int column);
    void update_table();

private:
    store::Bestand bestand;

    QFrame* input_frame;
    QLineEdit* entry_name;
    QLineEdit* entry_ist;
    QLineEdit* entry_soll;
    QPushButton* btn_add;
    QTableView* tree;
    InventarModel* model;
    QFrame* button_container;
    QLabel* hint_label;
    QPushButton* btn_delete;

    // Owns this window's dialogs.
    QPointer<QWidget> m_mainwindow;

    void setup_ui();
    // Runs the change through the store; false after a failed write, which
    // has been reported and has left the window as it was.
    // False when the change was not written, or the window went while a
    // box was open.
    bool write(const std::function<bool(store::Bestand&)>& change, store::IfUnreadable if_unreadable);
};
