#include "windows/einkaufszettel_window.h"

#include "platform/viewer.h"
#include "store/store.h"
#include "text/text.h"
#include "ui/accessible.h"
#include "ui/dialogs.h"
#include "ui/guarded.h"
#include "ui/metrics.h"
#include "ui/named.h"
#include "ui/role_style.h"
#include "ui/theme.h"
#include "ui/working_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using ui::named;

namespace {

constexpr int TABLE_ROWS = 8;
constexpr int LIST_LINES = 6;
constexpr int MENGE_WIDTH = 100;

// A table that asks for the height of a number of rows, whether or not it
// holds any yet.
class RowsTree : public ui::MeasuringView<QTreeWidget> {
public:
    RowsTree(int rows, QWidget* parent)
        : MeasuringView(parent)
        , m_rows(rows)
    {
    }

    QSize sizeHint() const override
    {
        QSize size = QTreeWidget::sizeHint();
        size.setHeight(header()->sizeHint().height() + m_rows * row_height() + 2 * frameWidth());
        return size;
    }
    // On a screen with less room than the window asks for, it gives up rows
    // down to two.
    QSize minimumSizeHint() const override
    {
        return {QTreeWidget::minimumSizeHint().width(),
                header()->sizeHint().height() + std::min(m_rows, 2) * row_height() + 2 * frameWidth()};
    }

private:
    // The height that the style gives a row of one line of text.
    int row_height() const { return text_cell_size(u"Xg"_s).height(); }

    int m_rows;
};

// A list box that asks for the height of a number of lines of its font and
// gives way when the window has less room.
class LinesListBox : public QListWidget {
public:
    LinesListBox(int lines, QWidget* parent)
        : QListWidget(parent)
        , m_lines(lines)
    {
    }

    QSize sizeHint() const override
    {
        // Six lines of 16 pixels and a 1-pixel frame give 98 pixels. The minimum size is left to
        // the toolkit, which is what lets the list shrink below this.
        return {QListWidget::sizeHint().width(), m_lines * fontMetrics().lineSpacing() + 2 * frameWidth()};
    }

private:
    int m_lines;
};

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(QFont(u"Arial"_s, 12, QFont::Bold));
    return label;
}

} // namespace

// The window has no Qt parent, so the main window does not delete it as a child; m_mainwindow
// turns null if the main window goes first.
EinkaufszettelWindow::EinkaufszettelWindow(QWidget* mainwindow)
    : QWidget(nullptr, Qt::Window)
    , m_mainwindow(mainwindow)
{
    ui::set_up_working_window(this, mainwindow, u"EinkaufszettelWindow"_s, u"Lorvu - Einkaufszettel"_s, {500, 500});
    bestand = store::load();
    setup_ui();
    generiere_festen_bestand();
}

void EinkaufszettelWindow::setup_ui()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* main_frame = named(new QFrame(this), u"main_frame"_s);
    outer->addWidget(main_frame);

    auto* column = new QVBoxLayout(main_frame);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    QLabel* fehlmengen_label = heading(u"Fehlmengen aus Bestand:"_s, main_frame);
    column->addWidget(fehlmengen_label, 0, Qt::AlignLeft);

    tree = named(new RowsTree(TABLE_ROWS, main_frame), u"tree"_s);
    tree->setColumnCount(2);
    tree->setHeaderLabels({u"Gegenstand"_s, u"Menge"_s});
    tree->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Eight rows, fewer only where the screen has not the room for them.
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    tree->header()->resizeSection(1, MENGE_WIDTH);
    ui::set_role(tree, ui::Role::Primary);
    ui::repaint_current_rows(tree);
    ui::current_only_with_focus(tree);
    ui::label_for(fehlmengen_label, tree);
    column->addSpacing(5);
    column->addWidget(tree);
    column->addSpacing(15);

    auto* separator = named(new QFrame(main_frame), u"separator"_s);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addSpacing(10);
    column->addWidget(separator);
    column->addSpacing(10);

    QLabel* extra_label = heading(u"Zusätzliche Artikel:"_s, main_frame);
    column->addWidget(extra_label, 0, Qt::AlignLeft);

    input_frame = named(new QFrame(main_frame), u"input_frame"_s);
    auto* row = new QHBoxLayout(input_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    entry_extra_name = named(new QLineEdit(input_frame), u"entry_extra_name"_s);
    entry_extra_menge = named(new QLineEdit(u"1"_s, input_frame), u"entry_extra_menge"_s);
    ui::set_width_in_characters(entry_extra_menge, 8);
    btn_add = named(new QPushButton(u"+"_s, input_frame), u"btn_add"_s);
    ui::set_role(btn_add, ui::Role::Secondary);
    ui::press_on_return(btn_add);
    // The row has no labels of its own: the heading above names it.
    entry_extra_name->setAccessibleName(u"Name"_s);
    entry_extra_menge->setAccessibleName(u"Menge"_s);
    entry_extra_name->setAccessibleDescription(ui::spoken(extra_label));
    entry_extra_menge->setAccessibleDescription(ui::spoken(extra_label));
    btn_add->setAccessibleName(u"Artikel hinzufügen"_s);
    row->addSpacing(2);
    row->addWidget(entry_extra_name, 1);
    row->addSpacing(2 + 2);
    row->addWidget(entry_extra_menge);
    row->addSpacing(2 + 5);
    row->addWidget(btn_add);
    row->addSpacing(5);
    column->addSpacing(10);
    column->addWidget(input_frame);
    column->addSpacing(10);

    extra_listbox = named(new LinesListBox(LIST_LINES, main_frame), u"extra_listbox"_s);
    extra_listbox->setFont(QFont(u"Arial"_s, 10));
    ui::label_for(extra_label, extra_listbox);
    ui::current_only_with_focus(extra_listbox);
    column->addSpacing(5);
    column->addWidget(extra_listbox, 1);
    column->addSpacing(5);

    // "&&" shows one ampersand; a single one would mark a shortcut letter.
    btn_print = named(new QPushButton(u"Liste erstellen && Öffnen (Drucken)"_s, main_frame), u"btn_print"_s);
    ui::set_role(btn_print, ui::Role::Success);
    ui::press_on_return(btn_print);
    column->addSpacing(20);
    column->addWidget(btn_print);

    connect(btn_add, &QPushButton::clicked, this, ui::guarded(this, [this] { add_extra(); }));
    connect(entry_extra_name, &QLineEdit::returnPressed, this, ui::guarded(this, [this] { add_item_and_focus(); }));
    connect(entry_extra_menge, &QLineEdit::returnPressed, this, ui::guarded(this, [this] { add_item_and_focus(); }));
    connect(btn_print, &QPushButton::clicked, this, ui::guarded(this, [this] { export_to_txt(); }));
}

// Call it once, after setup_ui: rows are appended without clearing the tree, so a second call
// would list each shortfall twice.
void EinkaufszettelWindow::generiere_festen_bestand()
{
    for (const store::Item& item : bestand.sorted()) {
        const qint64 fehlmenge = store::fehlmenge(item);
        // An item without a shortfall gets no row and therefore does not reach the exported list
        // either.
        if (fehlmenge == 0)
            continue;
        // Passing the tree as parent appends the row at the end and hands its ownership to the
        // tree, which keeps the sorted order.
        auto* row = new QTreeWidgetItem(tree);
        row->setText(0, item.name);
        row->setText(1, QString::number(fehlmenge));
        // The number is stored beside its text so that fehlmengen can read it back without parsing
        // what is displayed.
        row->setData(1, Qt::UserRole, QVariant::fromValue(fehlmenge));
        row->setTextAlignment(1, Qt::AlignCenter);
    }
}

QList<store::einkaufszettel::Fehlmenge> EinkaufszettelWindow::fehlmengen() const
{
    QList<store::einkaufszettel::Fehlmenge> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = tree->topLevelItem(i);
        rows.append({row->text(0), row->data(1, Qt::UserRole).toLongLong()});
    }
    return rows;
}

// Both fields filled adds an article, exactly one filled warns, and both empty does nothing. As
// the quantity starts at "1", an empty name normally leads to the warning.
void EinkaufszettelWindow::add_extra()
{
    const QString name = text::trim(entry_extra_name->text());
    const QString menge = text::trim(entry_extra_menge->text());
    if (!name.isEmpty() && !menge.isEmpty()) {
        // The quantity stays text and is not checked as a number, so "2 kg" with "Mehl" is kept
        // and shown as "2 kg Mehl". Entering the same name again adds another entry. The list and
        // the box must grow together, or the export would differ from what is shown.
        zusatz_artikel.append({name, menge});
        extra_listbox->addItem(menge + u' ' + name);
        entry_extra_name->clear();
        entry_extra_menge->setText(u"1"_s);
        entry_extra_name->setFocus();
    } else if (name.isEmpty() != menge.isEmpty()) {
        ui::dialogs::warning(this, u"Fehler"_s, u"Bitte Name und Menge angeben."_s);
    }
}

// Return in either entry ends up in the name field even when nothing was added; add_extra itself
// moves the focus only after a successful entry.
void EinkaufszettelWindow::add_item_and_focus()
{
    // add_extra may show a box, with an event loop of its own.
    const QPointer<EinkaufszettelWindow> self(this);
    add_extra();
    // If the window was deleted while the box was open, its members must not be touched any more.
    if (self)
        entry_extra_name->setFocus();
}

void EinkaufszettelWindow::on_closing()
{
    // Several close requests can queue this call before the first question opens; a later one then
    // runs inside the question's event loop and stops here.
    if (m_asking)
        return;
    if (!zusatz_artikel.isEmpty()) {
        m_asking = true;
        const QPointer<EinkaufszettelWindow> self(this);
        const bool yes =
            ui::dialogs::question(m_mainwindow, u"Beenden"_s, u"Manuelle Einträge gehen verloren. Schließen?"_s);
        // This check has to come before the flag is reset, as the window may have been deleted
        // during the question.
        if (!self)
            return;
        // Reset for a No as well, so that the next close request can ask again.
        m_asking = false;
        if (!yes)
            return;
    }
    // Must be set before close(), which sends its close event at once; with extras still in the
    // list, closeEvent would otherwise refuse it and queue the question again.
    m_may_close = true;
    close();
}

void EinkaufszettelWindow::closeEvent(QCloseEvent* event)
{
    if (m_may_close || zusatz_artikel.isEmpty()) {
        event->accept();
        return;
    }
    // The question is asked after the close event: a close request while it
    // is open then gets a close event of its own, which is turned down here.
    // Asked inside the event, a second request would be taken as the first
    // one's and end the window under the open question.
    event->ignore();
    if (m_asking)
        ui::dialogs::raise_open_box(m_mainwindow); // the user may not see it: bring it back
    else
        QMetaObject::invokeMethod(this, &EinkaufszettelWindow::on_closing, Qt::QueuedConnection);
}

void EinkaufszettelWindow::export_to_txt()
{
    export_to_txt(QDate::currentDate());
}

void EinkaufszettelWindow::export_to_txt(const QDate& heute)
{
    const QString path = store::einkaufszettel::dateipfad();
    std::optional<QString> failure =
        store::einkaufszettel::write(path, store::einkaufszettel::content(heute, fehlmengen(), zusatz_artikel));
    // The viewer only sees a file that was written in full.
    if (!failure)
        failure = platform::open_in_viewer(path);
    if (failure)
        ui::dialogs::error(m_mainwindow, u"Fehler"_s, u"Fehler beim Speichern unter %1: %2"_s.arg(path, *failure));
}
