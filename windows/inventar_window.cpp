#include "windows/inventar_window.h"

#include "store/store.h"
#include "text/text.h"
#include "ui/accessible.h"
#include "ui/dialogs.h"
#include "ui/guarded.h"
#include "ui/metrics.h"
#include "ui/named.h"
#include "ui/role_style.h"
#include "ui/text_cell_delegate.h"
#include "ui/theme.h"
#include "ui/working_window.h"

#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using ui::named;

namespace {

// A table that looks and behaves like the toolkit's list of rows (a tree
// without branches), which this window showed before: it builds nothing per
// row, where that list laid out every row of the model before its first
// paint.
//
// Column widths: the toolkit would give the name 100 pixels and the last
// column the rest. Here each number gets a quarter of the width, but at
// least the room for its heading and for the widest number a stock can
// hold, so that no number is ever cut; the names take what is left, however
// wide the window is made.
class InventarTable : public ui::MeasuringView<QTableView> {
public:
    explicit InventarTable(QWidget* parent)
        : MeasuringView(parent)
    {
        setShowGrid(false);
        setWordWrap(false);
        setCornerButtonEnabled(false);
        // Tab leaves the table, as it leaves a list.
        setTabKeyNavigation(false);
        verticalHeader()->hide();
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setMinimumSectionSize(1);
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        horizontalHeader()->setHighlightSections(false);
        set_row_height(plain_row_height());
    }

    // Every row as high as a list makes its rows: as high as the first one
    // needs. That is the height of a plain line, unless the first row holds
    // characters of a taller font.
    void fit_row_height()
    {
        if (!model() || model()->rowCount() == 0)
            return;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        int height = 0;
        for (int column = 0; column < model()->columnCount(); ++column) {
            const QModelIndex index = model()->index(0, column);
            height = std::max(height, itemDelegateForIndex(index)->sizeHint(option, index).height());
        }
        set_row_height(height);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTableView::resizeEvent(event);
        // Measured once for each font and style: a window is resized
        // several times on its way to the screen.
        if (!m_widest_number)
            m_widest_number = width_of(QString::number(LLONG_MIN));
        const int number = std::max(viewport()->width() / 4, *m_widest_number);
        for (const int column : {InventarWindow::Ist, InventarWindow::Soll})
            horizontalHeader()->resizeSection(column, std::max(number, horizontalHeader()->sectionSizeHint(column)));
    }

    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            m_widest_number.reset();
            if (model() && model()->rowCount() > 0)
                fit_row_height();
            else
                set_row_height(plain_row_height());
        }
        QTableView::changeEvent(event);
    }

    // Home and End go to the first and the last row, as in a list; a
    // table's own go to the first and last column.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if ((action == MoveHome || action == MoveEnd) && model() && model()->rowCount() > 0) {
            const int column = std::max(currentIndex().column(), 0);
            return model()->index(action == MoveHome ? 0 : model()->rowCount() - 1, column);
        }
        return QTableView::moveCursor(action, modifiers);
    }

private:
    std::optional<int> m_widest_number;

    // Each row's size changes: only where it is another one.
    void set_row_height(int height)
    {
        if (height != verticalHeader()->defaultSectionSize())
            verticalHeader()->setDefaultSectionSize(height);
    }

    int plain_row_height() const { return text_cell_size(QStringLiteral("0")).height(); }

    // The width that the style gives a cell with this text.
    int width_of(const QString& text) const { return text_cell_size(text).width(); }
};

} // namespace

InventarWindow::InventarWindow(QWidget* owner)
    : QWidget(nullptr, Qt::Window)
    , m_mainwindow(owner)
{
    ui::set_up_working_window(this, owner, u"InventarWindow"_s, u"Lorvu - Inventar verwalten"_s, {600, 600});
    bestand = store::load();
    setup_ui();
    update_table();
}

void InventarWindow::setup_ui()
{
    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);

    // Input row. Every widget has 5 pixels on either side, the button 10;
    // the spaces of neighbours add up, as they do not overlap.
    input_frame = named(new QFrame(this), u"input_frame"_s);
    auto* input = new QHBoxLayout(input_frame);
    input->setContentsMargins(20, 20, 20, 20);
    input->setSpacing(0);
    entry_name = named(new QLineEdit(input_frame), u"entry_name"_s);
    entry_ist = named(new QLineEdit(input_frame), u"entry_ist"_s);
    entry_soll = named(new QLineEdit(input_frame), u"entry_soll"_s);
    ui::set_width_in_characters(entry_ist, 10);
    ui::set_width_in_characters(entry_soll, 10);
    btn_add = named(new QPushButton(u"Übernehmen"_s, input_frame), u"btn_add"_s);
    ui::set_role(btn_add, ui::Role::Success);
    const auto label = [this](const QString& text, QLineEdit* entry) {
        auto* widget = new QLabel(text, input_frame);
        ui::label_for(widget, entry);
        return widget;
    };
    input->addSpacing(5);
    input->addWidget(label(u"Name:"_s, entry_name));
    input->addSpacing(10);
    input->addWidget(entry_name, 1);
    input->addSpacing(10);
    input->addWidget(label(u"Ist:"_s, entry_ist));
    input->addSpacing(10);
    input->addWidget(entry_ist);
    input->addSpacing(10);
    input->addWidget(label(u"Soll:"_s, entry_soll));
    input->addSpacing(10);
    input->addWidget(entry_soll);
    input->addSpacing(5 + 10);
    input->addWidget(btn_add);
    input->addSpacing(10);
    window_layout->addWidget(input_frame);

    auto* table = named(new InventarTable(this), u"tree"_s);
    tree = table;
    model = new InventarModel(tree);
    tree->setModel(model);
    tree->setItemDelegate(new ui::TextCellDelegate(tree));
    ui::repaint_current_rows(tree);
    ui::current_only_with_focus(tree);
    QHeaderView* header = tree->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(Name, QHeaderView::Stretch);
    header->setSectionResizeMode(Ist, QHeaderView::Fixed);
    header->setSectionResizeMode(Soll, QHeaderView::Fixed);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSortingEnabled(false);
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A click on a row gives the table the focus, so that Delete then
    // deletes the marked row as the hint promises.
    tree->setFocusPolicy(Qt::StrongFocus);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::set_role(tree, ui::Role::Info);
    auto* table_cell = new QVBoxLayout;
    table_cell->setContentsMargins(20, 10, 20, 10);
    table_cell->addWidget(tree);
    window_layout->addLayout(table_cell, 1);

    button_container = named(new QFrame(this), u"button_container"_s);
    auto* actions = new QHBoxLayout(button_container);
    actions->setContentsMargins(10, 10, 10, 10);
    actions->setSpacing(0);
    hint_label =
        named(new QLabel(u"Tipp: Markieren und 'Entf'-Taste drücken zum Löschen"_s, button_container), u"hint_label"_s);
    hint_label->setFont(QFont(u"Arial"_s, 8));
    btn_delete = named(new QPushButton(u"Markierten Eintrag löschen"_s, button_container), u"btn_delete"_s);
    ui::set_role(btn_delete, ui::Role::Danger);
    // The hint is for the table and this button; readers say it with them.
    tree->setAccessibleName(u"Inventar"_s);
    tree->setAccessibleDescription(hint_label->text());
    btn_delete->setAccessibleDescription(hint_label->text());
    actions->addSpacing(20);
    actions->addWidget(hint_label);
    actions->addSpacing(20);
    actions->addStretch(1);
    actions->addSpacing(20);
    actions->addWidget(btn_delete);
    actions->addSpacing(20);
    window_layout->addWidget(button_container);

    connect(btn_add, &QPushButton::clicked, this, ui::guarded(this, [this] { add_item(); }));
    connect(btn_delete, &QPushButton::clicked, this, ui::guarded(this, [this] { delete_item(); }));

    // Return belongs to the whole window: a shortcut takes the key before the
    // focused entry, table or button sees it, and only while this window is
    // the active one. The keypad's Enter matches Key_Enter.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* on_return = new QShortcut(QKeySequence(key), this);
        on_return->setContext(Qt::WindowShortcut);
        connect(on_return, &QShortcut::activated, this, ui::guarded(this, [this] { add_item(); }));
    }
    // Delete only while the table has the focus; an entry keeps its own Delete.
    auto* on_delete = new QShortcut(QKeySequence(Qt::Key_Delete), tree);
    on_delete->setContext(Qt::WidgetShortcut);
    connect(on_delete, &QShortcut::activated, this, ui::guarded(this, [this] { delete_item(); }));
}

bool InventarWindow::write(const std::function<bool(store::Bestand&)>& change, store::IfUnreadable if_unreadable)
{
    try {
        store::Modified modified = store::modify(change, if_unreadable);
        bestand = std::move(modified.bestand);
        if (modified.set_aside) {
            // Said before the table shows only what came since.
            const QPointer<InventarWindow> self(this);
            ui::dialogs::warning(
                m_mainwindow, u"Datendatei unlesbar"_s,
                u"Die Datendatei war unlesbar und wurde beiseitegelegt:\n%1\n\nDer Bestand beginnt neu mit dieser "
                u"Änderung. Ist die Datei repariert, holt „Daten von Web-App importieren“ ihren Inhalt zurück."_s.arg(
                    QDir::toNativeSeparators(*modified.set_aside)));
            return bool(self);
        }
    } catch (const store::StoreError& e) {
        // The window may be gone once the box has closed: nothing after it
        // touches the window.
        ui::dialogs::error(m_mainwindow, u"Fehler"_s,
                           u"Der Bestand konnte nicht gespeichert werden.\n\nFehler: %1"_s.arg(e.text()));
        return false;
    }
    return true;
}

void InventarWindow::add_item()
{
    const QString name = text::normalise_name(entry_name->text());
    const std::optional<qint64> ist = text::parse_whole_number(entry_ist->text());
    const std::optional<qint64> soll = text::parse_whole_number(entry_soll->text());
    if (!ist || !soll || name.isEmpty()) {
        ui::dialogs::error(m_mainwindow, u"Fehler"_s, u"Bitte Name angeben und Bestände als Zahlen eintragen."_s);
        return;
    }

    const store::Item item{name, *ist, *soll};
    if (!write(
            [&item](store::Bestand& current) {
                current.store(item);
                return true;
            },
            store::IfUnreadable::SetAside))
        return;

    entry_name->clear();
    entry_ist->clear();
    entry_soll->clear();
    entry_name->setFocus();
    update_table();
}

void InventarWindow::delete_item()
{
    // Names, not rows: every deletion rebuilds the table. Collected in table
    // order; the selection holds the order of the clicks.
    QModelIndexList rows = tree->selectionModel()->selectedRows(Name);
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const QModelIndex& row : rows)
        names.append(model->item_at(row.row()).name);
    if (names.isEmpty()) {
        ui::dialogs::warning(m_mainwindow, u"Nichts markiert"_s, u"Bitte wählen Sie einen Eintrag zum Löschen aus."_s);
        return;
    }

    // A keyboard user goes on where the deleted rows were: on the row after
    // the last marked one, or before the first one at the end of the table.
    QString follower;
    for (int row = rows.last().row() + 1; row < model->rowCount() && follower.isNull(); ++row)
        follower = model->item_at(row).name;
    for (int row = rows.first().row() - 1; row >= 0 && follower.isNull(); --row) {
        if (!names.contains(model->item_at(row).name))
            follower = model->item_at(row).name;
    }
    const int first_row = rows.first().row();
    const QModelIndex current = ui::current_cell(tree);
    const int column = current.isValid() ? current.column() : int(Name);

    // The questions belong to the main window, so this window can be closed
    // while one is open; what the user confirmed before stays deleted.
    const QPointer<InventarWindow> self(this);
    bool deleted = false;
    for (const QString& name_to_delete : names) {
        const bool yes =
            ui::dialogs::question(m_mainwindow, u"Löschen bestätigen"_s,
                                  u"Möchten Sie '%1' wirklich aus dem Bestand entfernen?"_s.arg(name_to_delete));
        if (!self)
            return;
        if (!yes)
            continue;
        // What cannot be read cannot be deleted from: the file stays as it is.
        if (!write([&name_to_delete](store::Bestand& current) { return current.remove(name_to_delete); },
                   store::IfUnreadable::Refuse))
            return;
        update_table();
        deleted = true;
    }
    if (deleted)
        go_to_row_of(follower, first_row, column);
}

void InventarWindow::go_to_row_of(const QString& name, int otherwise, int column)
{
    if (model->rowCount() == 0)
        return;
    int row = std::min(otherwise, model->rowCount() - 1);
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->item_at(r).name == name) {
            row = r;
            break;
        }
    }
    const QModelIndex index = model->index(row, column);
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(index);
}

void InventarWindow::update_table()
{
    model->set_items(bestand);
    static_cast<InventarTable*>(tree)->fit_row_height();
}
