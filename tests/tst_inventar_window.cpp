#include "app/main_window.h"
#include "store/store.h"
#include "support/dialog_script.h"
#include "support/find_child.h"
#include "support/focused_cells.h"
#include "support/real_boxes.h"
#include "support/test_folder.h"
#include "support/user_input.h"
#include "ui/theme.h"
#include "ui/working_window.h"
#include "windows/inventar_window.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using ui::dialogs::Kind;

namespace {

// One text covers a missing name as well as a bad number, so the tests compare it whole, whichever
// entry is wrong.
const QString BAD_INPUT = u"Bitte Name angeben und Bestände als Zahlen eintragen."_s;
// Only the start of the message: the cause follows it. Where the cause is the system's own text,
// the tests check just this prefix.
const QString SAVE_FAILED = u"Der Bestand konnte nicht gespeichert werden.\n\nFehler: "_s;

// Takes the display text, so a number is compared as the user sees it and not as the value behind
// it.
QString cell(const InventarWindow* w, int row, int column)
{
    return find_child<QTableView>(*w, "tree")->model()->index(row, column).data().toString();
}

// Rows as "name ist soll", in table order.
QStringList rows(const InventarWindow* w)
{
    QStringList out;
    for (int i = 0; i < find_child<QTableView>(*w, "tree")->model()->rowCount(); ++i) {
        // Joins with single blanks, the same form that on_disk() builds, so one expected string
        // such as "Kaffee 3 5" serves for the table and the file.
        out << cell(w, i, InventarWindow::Name) + u' ' + cell(w, i, InventarWindow::Ist) + u' ' +
                   cell(w, i, InventarWindow::Soll);
    }
    return out;
}

// The data file as "name ist soll", in file order.
QStringList on_disk()
{
    QStringList out;
    // Reads through the store's own loader, so a change of layout in the file does not show here.
    // Tests that need the file untouched compare folder->read_db().
    for (const store::Item& item : store::load())
        out << item.name + u' ' + QString::number(item.ist) + u' ' + QString::number(item.soll);
    return out;
}

// The name's cell; invalid unless exactly one row holds it.
QModelIndex row_named(const InventarWindow* w, const QString& name)
{
    const QAbstractItemModel* model = find_child<QTableView>(*w, "tree")->model();
    // The -1 asks for all matches and not just the first, so that a name listed twice can be told
    // from one listed once. The match respects case: "kaffee" does not find "Kaffee".
    const QModelIndexList found =
        model->match(model->index(0, InventarWindow::Name), Qt::DisplayRole, name, -1, Qt::MatchExactly);
    return found.size() == 1 ? found.first() : QModelIndex();
}

// Selects a row as a mouse user would: a plain click replaces the selection, one with Ctrl adds to
// it. The checks inside return from this helper only; a failure is recorded, but the calling test
// goes on to its next line.
void click_row(InventarWindow* w, const QString& name, Qt::KeyboardModifiers modifiers = {})
{
    const QModelIndex row = row_named(w, name);
    QVERIFY2(row.isValid(), qPrintable(name));
    // The rectangle is in viewport coordinates, which is why the click below goes to the viewport
    // and not to the table itself.
    const QRect rect = find_child<QTableView>(*w, "tree")->visualRect(row);
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(find_child<QTableView>(*w, "tree")->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// keyClicks() takes ASCII only; other characters come as key events with text.
void type_text(QWidget* widget, const QString& text)
{
    // Goes by UTF-16 units, so a character outside the basic plane would arrive as two separate
    // key events. The names typed in these tests have none.
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Types into the entries without emptying them first. A second item can follow in the same window
// only because a successful add clears all three; an empty argument sends no key and leaves its
// entry as it is.
void type_item(InventarWindow* w, const QString& name, const QString& ist, const QString& soll)
{
    type_text(find_child<QLineEdit>(*w, "entry_name"), name);
    type_text(find_child<QLineEdit>(*w, "entry_ist"), ist);
    type_text(find_child<QLineEdit>(*w, "entry_soll"), soll);
}

// The raw texts in the order name, Ist, Soll, blanks included, to tell whether the entries were
// cleared or left as typed.
QStringList entry_texts(const InventarWindow* w)
{
    return {find_child<QLineEdit>(*w, "entry_name")->text(), find_child<QLineEdit>(*w, "entry_ist")->text(),
            find_child<QLineEdit>(*w, "entry_soll")->text()};
}

} // namespace

// Lets ReadStep be the type of a test data column in read_failure_data(). The macro has to stand
// outside any namespace, hence after the anonymous one has closed.
Q_DECLARE_METATYPE(store::testing::ReadStep)

class TestInventarWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, init() and cleanup() around
    // each test function and again for each of its data rows. A slot whose name ends in _data
    // fills the rows for the test of the same name, so the two have to be renamed together.
    void initTestCase();
    void init();
    void cleanup();

    void menu_opens_a_new_window_per_click();
    void broken_file_said_so_data();
    void broken_file_said_so();
    void opens_with_sorted_rows();
    void columns_share_the_width_data();
    void columns_share_the_width();
    void first_add_creates_the_file();
    void add_data();
    void add();
    void replace_keeps_file_position();
    void bad_input_data();
    void bad_input();
    void delete_one_data();
    void delete_one();
    void delete_without_selection();
    void delete_by_keyboard_alone_data();
    void delete_by_keyboard_alone();
    void deleting_goes_on_from_the_next_row_data();
    void deleting_goes_on_from_the_next_row();
    void delete_several_in_table_order();
    void focused_state_goes_with_the_focus_data();
    void focused_state_goes_with_the_focus();
    void home_and_end_go_to_the_first_and_last_row();
    void old_current_row_unmarked_on_screen();
    void cut_name_shown_whole_data();
    void cut_name_shown_whole();
    void rows_drawn_as_the_style_draws_them_data();
    void rows_drawn_as_the_style_draws_them();
    void return_runs_add_data();
    void return_runs_add();
    void return_in_other_window_does_nothing_here();
    void delete_key_outside_the_table_data();
    void delete_key_outside_the_table();
    void active_again_after_a_box_data();
    void active_again_after_a_box();
    void two_windows_keep_each_others_items();
    void write_failure_data();
    void write_failure();
    void read_failure_data();
    void read_failure();
    void full_disk();
    void box_modal_to_the_main_window_only_data();
    void box_modal_to_the_main_window_only();

private:
    // The main window is the parent and owns the result, so tests never delete it; it goes at the
    // latest when cleanup() resets main.
    InventarWindow* open_window();
    // Adds Kaffee 3 5, or deletes Birne after answering Yes.
    void add_kaffee_or_delete_birne(InventarWindow* w, bool adding);
    // The widget that boxes are expected to belong to: the main window, even when an inventory
    // window raised them.
    QWidget* owner() const { return main.get(); }
    // The offscreen platform activates asynchronously, and the window-wide
    // Return only works in the active window.
    static void activate(QWidget* window)
    {
        // A failed wait ends the whole run through qFatal(). A QVERIFY would merely return from
        // this helper, and the test would go on sending keys to a window that is not active.
        window->activateWindow();
        if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }))
            qFatal("window %s did not become active", qPrintable(window->objectName()));
    }

    // Members are destroyed in reverse order, so the windows would go before the script and the
    // folder they work with, the same order that cleanup() uses.
    std::unique_ptr<TestFolder> folder;
    std::unique_ptr<DialogScript> script;
    std::unique_ptr<MainWindow> main;
};

void TestInventarWindow::initTestCase()
{
    // Once for the application is enough, since the style outlives the windows of a single test.
    // The tests that compare pixels and column widths thus see the themed look.
    ui::apply_theme(*qApp);
}

void TestInventarWindow::init()
{
    // The order matters: the store's load function takes no path, so the test folder has to be in
    // place before a window can read data, and the script before one can raise a box.
    folder = std::make_unique<TestFolder>();
    script = std::make_unique<DialogScript>();
    main = std::make_unique<MainWindow>();
    main->show();
    // A failure here keeps Qt Test from running the test function, so no test starts on a main
    // window that is not on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
}

void TestInventarWindow::cleanup()
{
    // Everything goes before the check: a failed check returns, and the next
    // test would meet this one's windows and dialog backend.
    const int unexpected = script ? script->unexpected : 0;
    // Deletes the inventory windows too, as its children, while the script and the folder still
    // exist for whatever they do on closing.
    main.reset();
    script.reset();
    folder.reset();
    // A test that has reset the script itself, as box_modal_to_the_main_window_only() does, counts
    // as having no unexpected box.
    QCOMPARE(unexpected, 0);
}

InventarWindow* TestInventarWindow::open_window()
{
    // Having the main window as parent settles ownership only; the result is still a window of its
    // own, as menu_opens_a_new_window_per_click() checks. Data that the table should show at once
    // has to be in the file before this call.
    auto* w = new InventarWindow(main.get());
    w->show();
    activate(w);
    return w;
}

void TestInventarWindow::add_kaffee_or_delete_birne(InventarWindow* w, bool adding)
{
    if (adding) {
        type_item(w, u"Kaffee"_s, u"3"_s, u"5"_s);
        QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);
    } else {
        click_row(w, u"Birne"_s);
        // Queued before the click, because the click does not return until the question is
        // answered. When the deletion then fails, the error box is the second one shown, which is
        // why the failure tests look at shown.last().
        script->yes();
        QTest::mouseClick(find_child<QPushButton>(*w, "btn_delete"), Qt::LeftButton);
    }
}

void TestInventarWindow::broken_file_said_so_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("adding") << true;
    QTest::newRow("deleting") << false;
}

// The file broken by hand while the window is open. Adding keeps it beside
// the new file and says where, and how to get it back; deleting from what
// cannot be read is refused, and the file and the table stay as they are.
void TestInventarWindow::broken_file_said_so()
{
    QFETCH(bool, adding);
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Zucker"_s, 5, 6}});
    InventarWindow* w = open_window();
    // The first entry is well formed and only the end is broken. A reader that kept what it could
    // would still find Birne; the checks below want the file treated as unreadable as a whole.
    const QByteArray broken = "{\"Birne\": {\"ist\": 1, \"soll\": 2}, kaputt";
    // Overwrites the file behind the window's back: the table still shows Birne and Zucker from
    // the moment it was opened.
    folder->write_db(broken);

    add_kaffee_or_delete_birne(w, adding);

    // The end of the name is not fixed, so a pattern finds the file and the tests below count the
    // hits: one after adding, none after deleting.
    const QStringList set_aside = QDir(folder->data_folder()).entryList({u"bestand.json.unlesbar-*"_s});
    const ui::dialogs::Request& box = script->shown.last();
    QCOMPARE(box.owner.data(), owner());
    if (!adding) {
        QCOMPARE(box.kind, Kind::Error);
        QCOMPARE(box.message,
                 u"Der Bestand konnte nicht gespeichert werden.\n\nFehler: Die Datendatei %1 ist "
                 u"unlesbar: ihr Inhalt ist kein Bestand."_s.arg(QDir::toNativeSeparators(folder->db_file())));
        // Compared as bytes, so that even a repaired or reformatted file would count as a change.
        QCOMPARE(folder->read_db(), broken);
        QVERIFY(set_aside.isEmpty());
        QCOMPARE(rows(w), (QStringList{u"Birne 1 2"_s, u"Zucker 5 6"_s}));
        return;
    }
    QCOMPARE(set_aside.size(), 1);
    const QString kept = QDir(folder->data_folder()).filePath(set_aside.first());
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file set aside has to hold the broken bytes unchanged, as they are what the user would
    // repair.
    QCOMPARE(file.readAll(), broken);
    QCOMPARE(script->shown.size(), 1);
    QCOMPARE(box.kind, Kind::Warning);
    QCOMPARE(box.title, u"Datendatei unlesbar"_s);
    QCOMPARE(box.message,
             u"Die Datendatei war unlesbar und wurde beiseitegelegt:\n%1\n\nDer Bestand beginnt neu mit dieser "
             u"Änderung. Ist die Datei repariert, holt „Daten von Web-App importieren“ ihren Inhalt zurück."_s.arg(
                 QDir::toNativeSeparators(kept)));
    // Birne and Zucker were on screen a moment ago but are not written back. The new file starts
    // with the added item alone, and the table follows the file and not its earlier rows.
    QCOMPARE(on_disk(), QStringList{u"Kaffee 3 5"_s});
    QCOMPARE(rows(w), QStringList{u"Kaffee 3 5"_s});
}

void TestInventarWindow::menu_opens_a_new_window_per_click()
{
    QTest::mouseClick(find_child<QPushButton>(*main, "inventar_button"), Qt::LeftButton);
    // A second click must not merely raise the first window: two clicks give two windows, counted
    // below.
    QTest::mouseClick(find_child<QPushButton>(*main, "inventar_button"), Qt::LeftButton);
    const auto windows = ui::working_windows_of<InventarWindow>(main.get());
    QCOMPARE(windows.size(), 2);
    for (InventarWindow* w : windows) {
        QVERIFY(w->isVisible());
        // Having a parent does not make it a child widget inside the main window; this check would
        // fail if the window flag were lost.
        QVERIFY(w->isWindow());
        QCOMPARE(w->windowModality(), Qt::NonModal);
        QCOMPARE(w->windowTitle(), u"Lorvu - Inventar verwalten"_s);
    }
}

void TestInventarWindow::opens_with_sorted_rows()
{
    // Names chosen to tell sort orders apart: digits, both cases, an umlaut, and one name that is
    // the beginning of another.
    folder->write_items({{u"kaffee"_s, 1, 1},
                         {u"Zucker"_s, 2, 2},
                         {u"Äpfel"_s, 3, 3},
                         {u"apfel"_s, 4, 4},
                         {u"Kaffee Filter"_s, 5, 5},
                         {u"2er"_s, 6, 6},
                         {u"Kaffee"_s, -7, 7},
                         {u"Birne"_s, 8, 8},
                         {u"10er"_s, 9, 9},
                         {u"007"_s, 0, 1}});
    InventarWindow* w = open_window();

    const QAbstractItemModel* model = find_child<QTableView>(*w, "tree")->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), u"Gegenstand"_s);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), u"Ist-Bestand"_s);
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), u"Soll-Bestand"_s);
    QVERIFY(find_child<QTableView>(*w, "tree")->verticalHeader()->isHidden());
    // Plain order by character code: "10er" comes before "2er" because '1' is below '2', "Zucker"
    // before "apfel" because capitals come before small letters, and "Äpfel" last because Ä lies
    // beyond ASCII. A sort by locale or by number would fail here.
    QCOMPARE(rows(w),
             (QStringList{u"007 0 1"_s, u"10er 9 9"_s, u"2er 6 6"_s, u"Birne 8 8"_s, u"Kaffee -7 7"_s,
                          u"Kaffee Filter 5 5"_s, u"Zucker 2 2"_s, u"apfel 4 4"_s, u"kaffee 1 1"_s, u"Äpfel 3 3"_s}));

    // A click on a heading does not sort.
    const QHeaderView* header = find_child<QTableView>(*w, "tree")->horizontalHeader();
    // The position is in the header's own viewport, a little inside the first heading and at half
    // its height.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCOMPARE(rows(w).first(), u"007 0 1"_s);

    // Rows stay in that order after a change.
    type_item(w, u"mehl"_s, u"1"_s, u"2"_s);
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);
    // "mehl" is stored as "Mehl", which sorts between "Kaffee Filter" and "Zucker". If the row
    // were missing, the left side would be -1 and the right side at least 0, so the check would
    // fail as well.
    QCOMPARE(rows(w).indexOf(u"Mehl 1 2"_s), rows(w).indexOf(u"Kaffee Filter 5 5"_s) + 1);
}

void TestInventarWindow::columns_share_the_width_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("as opened") << 600;
    QTest::newRow("wider") << 1000;
    // Zero stands for the smallest width the window allows, which is known only once the window
    // exists; the test replaces it then.
    QTest::newRow("narrowest") << 0;
}

// The names get the room they need instead of a narrow first column beside
// an empty last one, at the opening size and after resizing.
void TestInventarWindow::columns_share_the_width()
{
    QFETCH(int, width);
    // Both number columns get their widest contents here: the 64-bit limits have 19 digits, and
    // the lower one a sign as well. One name consists of digits only, so the name column is
    // measured with such a text too.
    folder->write_items({{u"Bio-Milch (1,5%)"_s, 3, 5},
                         {u"9223372036854775807"_s, 1, 2},
                         {u"Kaffee Filter Größe 4"_s, 1234567, -7654321},
                         {u"Zucker"_s, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}});
    InventarWindow* w = open_window();
    if (width == 0)
        width = w->minimumSizeHint().width();
    w->resize(width, 600);
    // Waits, since the platform may carry out the resize later than the call; the header is
    // measured only after that.
    QTRY_COMPARE(w->width(), width);

    const QHeaderView* header = find_child<QTableView>(*w, "tree")->horizontalHeader();
    const int room = find_child<QTableView>(*w, "tree")->viewport()->width();
    // The sections together fill the viewport exactly: less would leave an empty strip on the
    // right, more would need a horizontal scroll bar.
    QCOMPARE(header->length(), room);
    // Only the wide window has room to spare, so only there must the names get at least half of
    // it. At the other widths it is enough that nothing is cut.
    if (width >= 1000)
        QVERIFY2(header->sectionSize(InventarWindow::Name) >= room / 2,
                 qPrintable(QString::number(header->sectionSize(InventarWindow::Name))));
    for (const int column : {InventarWindow::Name, InventarWindow::Ist, InventarWindow::Soll}) {
        // What the rows and the heading need (public only in the base class).
        const QAbstractItemView* view = find_child<QTableView>(*w, "tree");
        // This holds at the narrowest width too, so the window's minimum size has to leave room
        // for the longest number and for the headings.
        const int needed = std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column));
        QVERIFY2(header->sectionSize(column) >= needed,
                 qPrintable(u"column %1: %2 of %3 pixels"_s.arg(column).arg(header->sectionSize(column)).arg(needed)));
    }
}

void TestInventarWindow::first_add_creates_the_file()
{
    // The precondition of the test: a fresh folder has no data file. Opening the window on it
    // gives an empty table, and the last check makes sure that no box complained about the missing
    // file.
    QVERIFY(!QFile::exists(folder->db_file()));
    InventarWindow* w = open_window();
    QCOMPARE(find_child<QTableView>(*w, "tree")->model()->rowCount(), 0);

    type_item(w, u"Kaffee"_s, u"3"_s, u"5"_s);
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);

    QCOMPARE(on_disk(), QStringList{u"Kaffee 3 5"_s});
    QCOMPARE(rows(w), QStringList{u"Kaffee 3 5"_s});
    QVERIFY(script->shown.isEmpty());
}

void TestInventarWindow::add_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ist");
    QTest::addColumn<QString>("soll");
    QTest::addColumn<QString>("stored");

    // The last column is the whole stored item as rows() and on_disk() write it. Here the outer
    // blanks go and each word gets a capital: "  kaffee filter  " becomes "Kaffee Filter".
    QTest::newRow("name normalised") << u"  kaffee filter  "_s << u"3"_s << u"5"_s << u"Kaffee Filter 3 5"_s;
    QTest::newRow("blanks, underscore") << u"x"_s << u" 7 "_s << u"1_000"_s << u"X 7 1000"_s;
    QTest::newRow("negative and zero") << u"x"_s << u"-3"_s << u"0"_s << u"X -3 0"_s;
    // The same text means two things: as a name "007" keeps its zeros, as a number it becomes 7.
    // "+4" loses its sign.
    QTest::newRow("digit-only name stays text") << u"007"_s << u"+4"_s << u"007"_s << u"007 4 7"_s;
    // Full-width and Arabic digits count as digits. type_text() sends them as key events with
    // text, since they are not ASCII.
    QTest::newRow("other scripts' digits") << u"x"_s << u"１２"_s << u"٣"_s << u"X 12 3"_s;
    // The largest and the smallest 64-bit number are still accepted; bad_input_data() goes one
    // step beyond each of them.
    QTest::newRow("64-bit limits") << u"x"_s << u"9223372036854775807"_s << u"-9223372036854775808"_s
                                   << u"X 9223372036854775807 -9223372036854775808"_s;
}

void TestInventarWindow::add()
{
    QFETCH(QString, name);
    QFETCH(QString, ist);
    QFETCH(QString, soll);
    QFETCH(QString, stored);
    folder->write_items({{u"Birne"_s, 1, 2}});
    InventarWindow* w = open_window();

    type_item(w, name, ist, soll);
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);

    QVERIFY(script->shown.isEmpty());
    // A new item goes to the end of the file, whatever place it gets in the sorted table.
    QCOMPARE(on_disk(), (QStringList{u"Birne 1 2"_s, stored}));
    QVERIFY(rows(w).contains(stored));
    // Empty entries and the focus back on the name let the user type the next item at once.
    QCOMPARE(entry_texts(w), (QStringList{QString(), QString(), QString()}));
    QVERIFY(find_child<QLineEdit>(*w, "entry_name")->hasFocus());
}

void TestInventarWindow::replace_keeps_file_position()
{
    // File order and table order differ on purpose, so that a replacement that sorted the file
    // would be noticed.
    folder->write_items({{u"Zucker"_s, 1, 2}, {u"Birne"_s, 3, 4}});
    InventarWindow* w = open_window();

    // The typed name is normalised to "Zucker" before it is looked up, so it hits the existing
    // item instead of adding a second one.
    type_item(w, u"ZUCKER"_s, u"7"_s, u"8"_s);
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);

    QVERIFY(script->shown.isEmpty()); // replaced without a question
    QCOMPARE(on_disk(), (QStringList{u"Zucker 7 8"_s, u"Birne 3 4"_s}));
    QCOMPARE(rows(w), (QStringList{u"Birne 3 4"_s, u"Zucker 7 8"_s}));
}

void TestInventarWindow::bad_input_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ist");
    QTest::addColumn<QString>("soll");

    // These are near misses of what add_data() accepts: blanks around a number are fine but not
    // between sign and digits, and one underscore between digits is fine but not two.
    QTest::newRow("Ist with fraction") << u"Kaffee"_s << u"5.0"_s << u"1"_s;
    QTest::newRow("empty Soll") << u"Kaffee"_s << u"5"_s << QString();
    QTest::newRow("Soll in words") << u"Kaffee"_s << u"5"_s << u"drei"_s;
    QTest::newRow("sign apart from digits") << u"Kaffee"_s << u"- 5"_s << u"1"_s;
    QTest::newRow("double underscore") << u"Kaffee"_s << u"1__000"_s << u"1"_s;
    QTest::newRow("name of spaces only") << u"   "_s << u"1"_s << u"2"_s;
    // One above the largest 64-bit number, and in the next row one below the smallest. Both must
    // be refused and not wrapped round or cut to the limit.
    QTest::newRow("Ist beyond 64 bits") << u"Kaffee"_s << u"9223372036854775808"_s << u"1"_s;
    QTest::newRow("Soll below 64 bits") << u"Kaffee"_s << u"1"_s << u"-9223372036854775809"_s;
}

void TestInventarWindow::bad_input()
{
    QFETCH(QString, name);
    QFETCH(QString, ist);
    QFETCH(QString, soll);
    folder->write_items({{u"Birne"_s, 1, 2}});
    const QByteArray before = folder->read_db();
    InventarWindow* w = open_window();

    type_item(w, name, ist, soll);
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);

    QCOMPARE(script->shown.size(), 1);
    QCOMPARE(script->shown[0].kind, Kind::Error);
    QCOMPARE(script->shown[0].title, u"Fehler"_s);
    QCOMPARE(script->shown[0].message, BAD_INPUT);
    QCOMPARE(script->shown[0].owner.data(), owner());
    // What was typed stays exactly as it was, blanks included, so that the user can correct it
    // instead of typing it again.
    QCOMPARE(entry_texts(w), (QStringList{name, ist, soll}));
    QCOMPARE(folder->read_db(), before);
    QCOMPARE(rows(w), QStringList{u"Birne 1 2"_s});
}

void TestInventarWindow::delete_one_data()
{
    QTest::addColumn<bool>("by_key"); // Delete in the table, or the button
    QTest::addColumn<bool>("answer");

    QTest::newRow("button, yes") << false << true;
    QTest::newRow("button, no") << false << false;
    QTest::newRow("Delete key, yes") << true << true;
    QTest::newRow("Delete key, no") << true << false;
}

void TestInventarWindow::delete_one()
{
    QFETCH(bool, by_key);
    QFETCH(bool, answer);
    // In the file 007 stands between the others, in the table it comes first. Deleting it must
    // leave the remaining two in their file order.
    folder->write_items({{u"Birne"_s, 1, 2}, {u"007"_s, 3, 4}, {u"Zucker"_s, 5, 6}});
    const QByteArray before = folder->read_db();
    InventarWindow* w = open_window();

    // Puts the focus elsewhere first, so that the check after the click shows that the click
    // itself moved it to the table.
    find_child<QLineEdit>(*w, "entry_name")->setFocus();
    click_row(w, u"007"_s);
    QVERIFY(find_child<QTableView>(*w, "tree")->hasFocus()); // so that the hint's Delete works
    answer ? script->yes() : script->no();
    if (by_key)
        QTest::keyClick(find_child<QTableView>(*w, "tree"), Qt::Key_Delete);
    else
        QTest::mouseClick(find_child<QPushButton>(*w, "btn_delete"), Qt::LeftButton);

    QCOMPARE(script->shown.size(), 1);
    QCOMPARE(script->shown[0].kind, Kind::Question);
    QCOMPARE(script->shown[0].title, u"Löschen bestätigen"_s);
    QCOMPARE(script->shown[0].message, u"Möchten Sie '007' wirklich aus dem Bestand entfernen?"_s);
    QCOMPARE(script->shown[0].owner.data(), owner());
    if (answer) {
        QCOMPARE(on_disk(), (QStringList{u"Birne 1 2"_s, u"Zucker 5 6"_s}));
        QCOMPARE(rows(w), (QStringList{u"Birne 1 2"_s, u"Zucker 5 6"_s}));
    } else {
        // No leaves the bytes of the file alone, and the row stays marked, so that a second Delete
        // would ask about it again.
        QCOMPARE(folder->read_db(), before);
        QCOMPARE(rows(w).size(), 3);
        QVERIFY(find_child<QTableView>(*w, "tree")->selectionModel()->isRowSelected(row_named(w, u"007"_s).row()));
    }
}

void TestInventarWindow::delete_without_selection()
{
    folder->write_items({{u"Birne"_s, 1, 2}});
    const QByteArray before = folder->read_db();
    InventarWindow* w = open_window();

    // No row was clicked, and a newly opened window marks none by itself, so the button has
    // nothing to delete and says so instead of asking.
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_delete"), Qt::LeftButton);

    QCOMPARE(script->shown.size(), 1);
    QCOMPARE(script->shown[0].kind, Kind::Warning);
    QCOMPARE(script->shown[0].title, u"Nichts markiert"_s);
    QCOMPARE(script->shown[0].message, u"Bitte wählen Sie einen Eintrag zum Löschen aus."_s);
    QCOMPARE(script->shown[0].owner.data(), owner());
    QCOMPARE(folder->read_db(), before);
}

void TestInventarWindow::delete_by_keyboard_alone_data()
{
    QTest::addColumn<bool>("by_key");
    QTest::newRow("Delete in the table") << true;
    QTest::newRow("Tab to the button, Space") << false;
}

// Without a mouse: Tab to the table, mark a row with the arrow keys, then
// Delete, or Tab on to the delete button and press it.
void TestInventarWindow::delete_by_keyboard_alone()
{
    QFETCH(bool, by_key);
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Milch"_s, 3, 4}, {u"Zucker"_s, 5, 6}});
    InventarWindow* w = open_window();
    find_child<QLineEdit>(*w, "entry_name")->setFocus(Qt::TabFocusReason);
    // Each Tab goes to the widget that has the focus by then. Four of them lead from the name
    // entry to the table, so a widget added between them in the tab order changes this count, here
    // and in focused_state_goes_with_the_focus().
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), find_child<QTableView>(*w, "tree"));
    // The table takes the focus on its first row without marking it.
    QVERIFY(!find_child<QTableView>(*w, "tree")->selectionModel()->hasSelection());
    // The focus arrived on row 0, so Down moves to row 1 and marks it: the question has to name
    // Milch and not Birne.
    QTest::keyClick(find_child<QTableView>(*w, "tree"), Qt::Key_Down);
    script->yes();
    if (by_key) {
        QTest::keyClick(find_child<QTableView>(*w, "tree"), Qt::Key_Delete);
    } else {
        // Tab has to leave the table here and not step from cell to cell, or a keyboard user would
        // not get to the button.
        QTest::keyClick(find_child<QTableView>(*w, "tree"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), find_child<QPushButton>(*w, "btn_delete"));
        // Space and not Return, because Return runs the add action even with the focus on this
        // button; see return_runs_add().
        QTest::keyClick(find_child<QPushButton>(*w, "btn_delete"), Qt::Key_Space);
    }
    QCOMPARE(script->shown.size(), 1);
    QCOMPARE(script->shown[0].message, u"Möchten Sie 'Milch' wirklich aus dem Bestand entfernen?"_s);
    QCOMPARE(rows(w), (QStringList{u"Birne 1 2"_s, u"Zucker 5 6"_s}));
}

void TestInventarWindow::deleting_goes_on_from_the_next_row_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("next"); // asked about at the second Delete
    // Rows are Birne, Milch, Zucker. Without Milch, Zucker moves up to its place; without Zucker
    // nothing follows, so the row before it, Milch, is next.
    QTest::newRow("in the middle") << u"Milch"_s << u"Zucker"_s;
    QTest::newRow("the first row") << u"Birne"_s << u"Milch"_s;
    QTest::newRow("the last row") << u"Zucker"_s << u"Milch"_s;
}

// After a deletion by keyboard, the row that followed is current and
// marked (the one before at the end): Delete again goes on from there.
void TestInventarWindow::deleting_goes_on_from_the_next_row()
{
    QFETCH(QString, deleted);
    QFETCH(QString, next);
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Milch"_s, 3, 4}, {u"Zucker"_s, 5, 6}});
    InventarWindow* w = open_window();
    auto* tree = find_child<QTableView>(*w, "tree");
    click_row(w, deleted);
    // The second question is answered No on purpose: the row it asks about then still exists, and
    // the last check can compare the current cell with it.
    script->yes().no();
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(QApplication::focusWidget(), tree);
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown[1].message, u"Möchten Sie '%1' wirklich aus dem Bestand entfernen?"_s.arg(next));
    QCOMPARE(cell(w, tree->currentIndex().row(), InventarWindow::Name), next);
}

void TestInventarWindow::focused_state_goes_with_the_focus_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("back_on");
    // In both cases the focus returns to row 1. Without a deletion that is Milch; after Milch is
    // gone, Zucker has moved up into the row.
    QTest::newRow("Tab on to the button") << false << u"Milch"_s;
    QTest::newRow("Tab on, delete with the button") << true << u"Zucker"_s;
}

// A screen reader that follows the focused state goes where the focus goes:
// once Tab has left the table, none of its cells says it has the focus; back
// in, the table goes on from the row it was on (after a deletion, the next).
void TestInventarWindow::focused_state_goes_with_the_focus()
{
    QFETCH(bool, deleting);
    QFETCH(QString, back_on);
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Milch"_s, 3, 4}, {u"Zucker"_s, 5, 6}});
    InventarWindow* w = open_window();
    auto* tree = find_child<QTableView>(*w, "tree");
    auto* button = find_child<QPushButton>(*w, "btn_delete");
    find_child<QLineEdit>(*w, "entry_name")->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), tree);
    QTest::keyClick(tree, Qt::Key_Down);
    // The position reads as row and column, so this is the name cell of the second row.
    QCOMPARE(focused_cells(tree), QStringList{u"1,0"_s});

    QTest::keyClick(tree, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    if (deleting) {
        script->yes();
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(rows(w), (QStringList{u"Birne 1 2"_s, u"Zucker 5 6"_s}));
    }
    QCOMPARE(focused_cells(tree), QStringList());
    // The table as a whole must not claim the focus either, not only its cells.
    QVERIFY(!QAccessible::queryAccessibleInterface(tree)->state().focused);

    QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), tree);
    // The position is the same with and without the deletion, so the name is compared as well to
    // tell which item the row holds now.
    QCOMPARE(focused_cells(tree), QStringList{u"1,0"_s});
    QCOMPARE(cell(w, tree->currentIndex().row(), InventarWindow::Name), back_on);
}

void TestInventarWindow::delete_several_in_table_order()
{
    // The table shows Birne, Kaffee, Mehl, Zucker, an order unlike both that of the file and that
    // of the clicks below.
    folder->write_items({{u"Zucker"_s, 1, 1}, {u"Mehl"_s, 2, 2}, {u"Birne"_s, 3, 3}, {u"Kaffee"_s, 4, 4}});
    InventarWindow* w = open_window();

    // Marked from the bottom up; the questions still come in table order.
    click_row(w, u"Zucker"_s);
    click_row(w, u"Kaffee"_s, Qt::ControlModifier);
    click_row(w, u"Birne"_s, Qt::ControlModifier);
    // One answer for each marked row in table order: Birne goes, Kaffee stays, Zucker goes. The No
    // skips only its own item and does not stop the questions after it. Mehl is not marked and is
    // not asked about.
    script->yes().no().yes();
    QTest::keyClick(find_child<QTableView>(*w, "tree"), Qt::Key_Delete);

    QStringList asked;
    for (const auto& request : script->shown)
        asked << request.message;
    QCOMPARE(asked, (QStringList{u"Möchten Sie 'Birne' wirklich aus dem Bestand entfernen?"_s,
                                 u"Möchten Sie 'Kaffee' wirklich aus dem Bestand entfernen?"_s,
                                 u"Möchten Sie 'Zucker' wirklich aus dem Bestand entfernen?"_s}));
    QCOMPARE(on_disk(), (QStringList{u"Mehl 2 2"_s, u"Kaffee 4 4"_s}));
    QCOMPARE(rows(w), (QStringList{u"Kaffee 4 4"_s, u"Mehl 2 2"_s}));
}

// As in a list: Home and End move to the first and the last row and mark
// it, in the column of the current cell.
void TestInventarWindow::home_and_end_go_to_the_first_and_last_row()
{
    // Apfel is last in the file but first in the table, so the first row is not simply the first
    // item written.
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Milch"_s, 3, 4}, {u"Zucker"_s, 5, 6}, {u"Apfel"_s, 7, 8}});
    InventarWindow* w = open_window();
    // Starts in a column other than the first. A table view by itself takes Home to the first
    // column of the same row; the checks below want the row to change and the column to stay.
    const QModelIndex milch = row_named(w, u"Milch"_s).siblingAtColumn(InventarWindow::Ist);
    QTest::mouseClick(find_child<QTableView>(*w, "tree")->viewport(), Qt::LeftButton, {},
                      find_child<QTableView>(*w, "tree")->visualRect(milch).center());
    QCOMPARE(find_child<QTableView>(*w, "tree")->currentIndex(), milch);

    QTest::keyClick(find_child<QTableView>(*w, "tree"), Qt::Key_Home);
    QCOMPARE(find_child<QTableView>(*w, "tree")->currentIndex().row(), 0);
    QCOMPARE(find_child<QTableView>(*w, "tree")->currentIndex().column(), int(InventarWindow::Ist));
    // selectedRows() lists a row only if all of it is selected, and by its first column. That
    // explains the column 0 here, although the current cell is in the Ist column; it also shows
    // that Milch is no longer marked.
    QCOMPARE(find_child<QTableView>(*w, "tree")->selectionModel()->selectedRows(),
             QModelIndexList{find_child<QTableView>(*w, "tree")->model()->index(0, 0)});

    QTest::keyClick(find_child<QTableView>(*w, "tree"), Qt::Key_End);
    QCOMPARE(find_child<QTableView>(*w, "tree")->currentIndex().row(), 3);
    QCOMPARE(find_child<QTableView>(*w, "tree")->selectionModel()->selectedRows(),
             QModelIndexList{find_child<QTableView>(*w, "tree")->model()->index(3, 0)});
    QCOMPARE(cell(w, 3, InventarWindow::Name), u"Zucker"_s);
}

// The window as the screen shows it, repainted only where something
// changed: when the current row moves down, no piece of its marker stays
// on the row above (a grab of the widget would paint every row anew).
void TestInventarWindow::old_current_row_unmarked_on_screen()
{
    folder->write_items({{u"Milch"_s, 2, 6}, {u"Kaffee"_s, 3, 5}, {u"Zucker"_s, 1, 2}});
    InventarWindow* w = open_window();
    auto* table = w->findChild<QAbstractItemView*>(u"tree"_s);
    QVERIFY(table);
    // The focus comes as if by Tab, without a click that would mark the row: row 0 becomes current
    // and shows the marker of the current row.
    table->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(table->hasFocus());
    QCOMPARE(table->currentIndex().row(), 0);
    // Reads a single pixel from the screen's picture of the window. The point is given in the
    // viewport and has to be mapped to the window first, since the grab counts from the window's
    // corner.
    const auto screen_pixel = [w, table](const QPoint& in_viewport) {
        const QPoint at = table->viewport()->mapTo(w, in_viewport);
        return w->screen()->grabWindow(w->winId(), at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    const QRect soll = table->visualRect(table->model()->index(0, InventarWindow::Soll));
    // The middle of the cell's top line, where the marker is drawn; the next point lies inside the
    // same cell, away from that line, and shows the plain background.
    const QPoint edge(soll.center().x(), soll.top());
    const QPoint beside(soll.right() - 4, soll.center().y());
    QTRY_COMPARE(screen_pixel(edge), ui::control_colours().current);

    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentIndex().row(), 1);
    // Leaves time for the partial repaint to reach the screen, as the pixel is read only once
    // after this.
    QTest::qWait(50);
    // Compared with the background of the same cell, so the test does not have to know which
    // colour that row has.
    QCOMPARE(screen_pixel(edge), screen_pixel(beside));
}

void TestInventarWindow::cut_name_shown_whole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");
    QTest::newRow("long name") << u"Bio-Sonnenblumenöl kaltgepresst aus der Region im Glas, 6 × 1,5 l, Vorrat"_s
                               << true;
    // A tooltip treats text that looks like markup as rich text. Without escaping, the tags would
    // vanish from what the user reads, and the comparison with the name as typed would fail.
    QTest::newRow("long name that looks like markup")
        << u"<b>Sehr</b> lange <a href=\"x\">Bezeichnung</a> für eine Milch aus der Region"_s << true;
    QTest::newRow("short name") << u"Milch"_s << false;
}

// A name cut with "…" in its cell shows whole in the cell's tooltip, as
// typed; a reader gets the whole name in any case.
void TestInventarWindow::cut_name_shown_whole()
{
    QFETCH(QString, name);
    QFETCH(bool, cut);
    // Goes straight into the file and not through the entries, so the normalising of typed names
    // does not alter it.
    folder->write_items({{name, 3, 5}});
    InventarWindow* w = open_window();
    auto* table = w->findChild<QAbstractItemView*>(u"tree"_s);
    QVERIFY(table);
    const QRect cell = table->visualRect(table->model()->index(0, InventarWindow::Name));
    // Sends the event that resting the mouse on the cell would cause, without waiting for the
    // delay. It needs the position in the viewport, to find the cell, and on the screen, to place
    // the tooltip.
    QHelpEvent help(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
    // Removes a tooltip left from before, so that the visibility checks speak about this event
    // alone.
    QToolTip::hideText();
    QApplication::sendEvent(table->viewport(), &help);
    if (cut) {
        QTRY_VERIFY(QToolTip::isVisible());
        QTextDocument shown;
        // Reads the text the way the tooltip shows it, as markup or as plain text, so the
        // comparison is with what the user sees and not with the escaped source.
        if (Qt::mightBeRichText(QToolTip::text()))
            shown.setHtml(QToolTip::text());
        else
            shown.setPlainText(QToolTip::text());
        QCOMPARE(shown.toPlainText(), name);
    } else {
        QVERIFY(!QToolTip::isVisible());
    }
    QToolTip::hideText();
    QAccessibleInterface* cells = QAccessible::queryAccessibleInterface(table);
    QVERIFY(cells && cells->tableInterface());
    QCOMPARE(cells->tableInterface()->cellAt(0, InventarWindow::Name)->text(QAccessible::Name), name);
}

void TestInventarWindow::rows_drawn_as_the_style_draws_them_data()
{
    QTest::addColumn<bool>("active");
    QTest::newRow("active window") << true;
    QTest::newRow("inactive window") << false;
}

// The table lays out its cells' texts itself; they come out as the style
// draws them: cut where too long, selected, with the focus, in either
// window state.
void TestInventarWindow::rows_drawn_as_the_style_draws_them()
{
    QFETCH(bool, active);
    // Texts that are easily drawn differently: one too long for its cell, an umlaut, an ampersand,
    // which could be taken for a shortcut mark, characters likely to come from other fonts, and
    // the widest numbers.
    folder->write_items({{u"Bio-Sonnenblumenöl kaltgepresst aus der Region im Glas, 6 × 1,5 l"_s, 3, 5},
                         {u"Äpfel"_s, -7, 7},
                         {u"Salz & Pfeffer"_s, 1, 1},
                         {u"漢字 und 😀"_s, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()},
                         {u"Milch"_s, 2, 2},
                         {u"Zucker"_s, 2, 2}});
    InventarWindow* w = open_window();
    click_row(w, u"Äpfel"_s);
    // Marks a second row. The last one clicked is the current one, so the picture holds a row that
    // is only selected, one that is selected and current, and plain ones.
    click_row(w, u"Milch"_s, Qt::ControlModifier);
    QVERIFY(find_child<QTableView>(*w, "tree")->hasFocus());
    // An empty window that only takes the activation, so that the table is drawn in its inactive
    // colours. It disappears at the end of the test.
    QWidget elsewhere;
    if (!active) {
        elsewhere.show();
        activate(&elsewhere);
    }
    const QImage ours = find_child<QTableView>(*w, "tree")->viewport()->grab().toImage();
    // Swaps in Qt's plain delegate while the selection, focus and window state stay the same, so
    // any difference in the pictures comes from the delegate. The table is given as its parent
    // because setItemDelegate() does not take ownership.
    find_child<QTableView>(*w, "tree")->setItemDelegate(new QStyledItemDelegate(find_child<QTableView>(*w, "tree")));
    const QImage style = find_child<QTableView>(*w, "tree")->viewport()->grab().toImage();
    QCOMPARE(ours, style);
}

void TestInventarWindow::return_runs_add_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("filled");

    // Held as int because the column has that type; the test turns it back into a key.
    const int ret = Qt::Key_Return;
    const int enter = Qt::Key_Enter;
    QTest::newRow("Return in the name entry") << u"entry_name"_s << ret << true;
    QTest::newRow("keypad Enter in the Soll entry") << u"entry_soll"_s << enter << true;
    QTest::newRow("Return in the table") << u"tree"_s << ret << true;
    QTest::newRow("Return on the delete button") << u"btn_delete"_s << ret << true;
    QTest::newRow("keypad Enter on the delete button") << u"btn_delete"_s << enter << true;
    QTest::newRow("Return on the window") << u"InventarWindow"_s << ret << true;
    // With empty entries Return must still run the add action: the sign of it is the bad input
    // box, not silence and not a delete question.
    QTest::newRow("Return in the table, entries empty") << u"tree"_s << ret << false;
    QTest::newRow("Return on the delete button, entries empty") << u"btn_delete"_s << ret << false;
}

void TestInventarWindow::return_runs_add()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, filled);
    folder->write_items({{u"Birne"_s, 1, 2}});
    InventarWindow* w = open_window();

    // A marked row, so that a Return that reached the delete action would show.
    click_row(w, u"Birne"_s);
    if (filled)
        type_item(w, u"Kaffee"_s, u"3"_s, u"5"_s);
    // findChild() looks only at descendants and would not find the window itself, so its own name
    // is compared first.
    QWidget* target = focus == w->objectName() ? w : w->findChild<QWidget*>(focus);
    QVERIFY(target);
    if (target == w)
        w->setFocus();
    target->setFocus();
    // Makes sure that the widget really took the focus, the window itself included; otherwise a
    // row could pass without testing what its name says.
    QCOMPARE(QApplication::focusWidget(), target);

    // A real keypad Enter carries the keypad modifier, and a shortcut without it need not match,
    // so the key is sent the way a keyboard does.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    if (filled) {
        // No box at all: neither an error nor the question that a Return on the delete button
        // might have raised about the marked Birne.
        QVERIFY(script->shown.isEmpty());
        QCOMPARE(on_disk(), (QStringList{u"Birne 1 2"_s, u"Kaffee 3 5"_s}));
        QCOMPARE(rows(w), (QStringList{u"Birne 1 2"_s, u"Kaffee 3 5"_s}));
    } else {
        QCOMPARE(script->shown.size(), 1);
        QCOMPARE(script->shown[0].kind, Kind::Error);
        QCOMPARE(script->shown[0].message, BAD_INPUT);
        QCOMPARE(on_disk(), QStringList{u"Birne 1 2"_s});
    }
}

void TestInventarWindow::return_in_other_window_does_nothing_here()
{
    InventarWindow* w = open_window();
    type_item(w, u"Kaffee"_s, u"3"_s, u"5"_s);

    activate(main.get());
    // The key goes to an entry of the active main window, while the inventory window has a
    // complete item waiting that an application-wide Return would add.
    find_child<QLineEdit>(*main, "suche_entry")->setFocus();
    QTest::keyClick(find_child<QLineEdit>(*main, "suche_entry"), Qt::Key_Return);

    QVERIFY(script->shown.isEmpty());
    // The folder started without a data file, so its absence proves that nothing was added.
    QVERIFY(!QFile::exists(folder->db_file()));
    QCOMPARE(entry_texts(w), (QStringList{u"Kaffee"_s, u"3"_s, u"5"_s}));
}

void TestInventarWindow::delete_key_outside_the_table_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("text_after");

    QTest::newRow("name entry edits its text") << u"entry_name"_s << u"affee"_s;
    QTest::newRow("delete button") << u"btn_delete"_s << u"Kaffee"_s;
}

void TestInventarWindow::delete_key_outside_the_table()
{
    QFETCH(QString, focus);
    QFETCH(QString, text_after);
    folder->write_items({{u"Birne"_s, 1, 2}});
    const QByteArray before = folder->read_db();
    InventarWindow* w = open_window();
    click_row(w, u"Birne"_s);
    type_text(find_child<QLineEdit>(*w, "entry_name"), u"Kaffee"_s);
    // Typing leaves the cursor at the end, where Delete would remove nothing. From the start it
    // takes the first letter: "Kaffee" becomes "affee".
    find_child<QLineEdit>(*w, "entry_name")->setCursorPosition(0);

    QWidget* target = w->findChild<QWidget*>(focus);
    target->setFocus();
    // Birne is still marked in the table, so a Delete key that worked in the whole window would
    // raise a question about it.
    QTest::keyClick(target, Qt::Key_Delete);

    QCOMPARE(find_child<QLineEdit>(*w, "entry_name")->text(), text_after);
    QVERIFY(script->shown.isEmpty());
    QCOMPARE(folder->read_db(), before);
}

void TestInventarWindow::active_again_after_a_box_data()
{
    QTest::addColumn<QString>("box");

    QTest::newRow("bad input") << u"error"_s;
    QTest::newRow("nothing marked") << u"warning"_s;
    QTest::newRow("question answered No") << u"question"_s;
}

// A real box hands the activation to its owner, the main window, when it
// closes; the scripted one does the same here.
void TestInventarWindow::active_again_after_a_box()
{
    QFETCH(QString, box);
    folder->write_items({{u"Birne"_s, 1, 2}});
    InventarWindow* w = open_window();
    auto owner_takes_activation = [this](const ui::dialogs::Request&) { activate(main.get()); };

    if (box == u"question"_s) {
        click_row(w, u"Birne"_s);
        // A question needs an answer, so the activation is moved within the reply. The default
        // answer stands for No.
        script->reply([&](const ui::dialogs::Request& r) {
            owner_takes_activation(r);
            return ui::dialogs::Answer{};
        });
    } else {
        // The error and warning boxes need no answer, so a hook that runs when the box comes up is
        // enough.
        script->on_box(owner_takes_activation);
    }
    // The entries are empty, so Return gives the bad input box. The button below gives the warning
    // with nothing marked, and the question with Birne marked above.
    if (box == u"error"_s)
        QTest::keyClick(find_child<QLineEdit>(*w, "entry_name"), Qt::Key_Return);
    else
        QTest::mouseClick(find_child<QPushButton>(*w, "btn_delete"), Qt::LeftButton);

    QCOMPARE(script->shown.size(), 1);
    // Activation arrives later than the call that asks for it, hence the wait. Without the window
    // taking it back, the main window would stay active and Return would no longer reach the add
    // action here.
    QTRY_COMPARE(QApplication::activeWindow(), w);
}

void TestInventarWindow::two_windows_keep_each_others_items()
{
    folder->write_items({{u"Birne"_s, 1, 1}, {u"Mehl"_s, 2, 2}});
    InventarWindow* first = open_window();
    InventarWindow* second = open_window();

    type_item(first, u"Kaffee"_s, u"3"_s, u"3"_s);
    QTest::mouseClick(find_child<QPushButton>(*first, "btn_add"), Qt::LeftButton);
    type_item(second, u"Zucker"_s, u"4"_s, u"4"_s);
    QTest::mouseClick(find_child<QPushButton>(*second, "btn_add"), Qt::LeftButton);
    // The second window was opened before Kaffee existed, yet its write keeps it: a change is
    // applied to what the file holds now and not to the rows the window shows.
    QCOMPARE(on_disk(), (QStringList{u"Birne 1 1"_s, u"Mehl 2 2"_s, u"Kaffee 3 3"_s, u"Zucker 4 4"_s}));
    // The writing window shows what it wrote, the other window's item included.
    QCOMPARE(rows(second), (QStringList{u"Birne 1 1"_s, u"Kaffee 3 3"_s, u"Mehl 2 2"_s, u"Zucker 4 4"_s}));

    // The first window still shows no Zucker; its deletion keeps it.
    click_row(first, u"Birne"_s);
    script->yes();
    QTest::mouseClick(find_child<QPushButton>(*first, "btn_delete"), Qt::LeftButton);
    QCOMPARE(on_disk(), (QStringList{u"Mehl 2 2"_s, u"Kaffee 3 3"_s, u"Zucker 4 4"_s}));
    QCOMPARE(rows(first), (QStringList{u"Kaffee 3 3"_s, u"Mehl 2 2"_s, u"Zucker 4 4"_s}));

    // Deleting a row that the other window has deleted meanwhile writes
    // nothing and brings the table up to date.
    const QByteArray before = folder->read_db();
    click_row(second, u"Birne"_s);
    script->yes();
    QTest::mouseClick(find_child<QPushButton>(*second, "btn_delete"), Qt::LeftButton);
    // One question for each of the two deletions and nothing else: finding the row already gone
    // raises no error box.
    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(folder->read_db(), before);
    QCOMPARE(rows(second), (QStringList{u"Kaffee 3 3"_s, u"Mehl 2 2"_s, u"Zucker 4 4"_s}));
}

void TestInventarWindow::write_failure_data()
{
    QTest::addColumn<bool>("replace_by_file"); // or remove the folder
    QTest::addColumn<bool>("adding");          // or deleting

    QTest::newRow("add, data folder replaced by a file") << true << true;
    QTest::newRow("add, data folder removed") << false << true;
    QTest::newRow("delete, data folder replaced by a file") << true << false;
    QTest::newRow("delete, data folder removed") << false << false;
}

void TestInventarWindow::write_failure()
{
    QFETCH(bool, replace_by_file);
    QFETCH(bool, adding);
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Mehl"_s, 3, 4}});
    InventarWindow* w = open_window();
    const QStringList rows_before = rows(w);

    // Works for root too, which a read-only folder would not stop.
    QVERIFY(QDir(folder->data_folder()).removeRecursively());
    if (replace_by_file) {
        // An empty file takes the folder's name, so the folder cannot simply be created again.
        QFile blocker(folder->data_folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    add_kaffee_or_delete_birne(w, adding);

    // The last box, because a deletion has asked its question before it fails.
    const auto& box = script->shown.last();
    QCOMPARE(box.kind, Kind::Error);
    QCOMPARE(box.title, u"Fehler"_s);
    QVERIFY2(box.message.startsWith(SAVE_FAILED), qPrintable(box.message));
    QVERIFY(box.message.size() > SAVE_FAILED.size()); // the failure's own text follows
    QCOMPARE(box.owner.data(), owner());
    // The table must not show a change that never reached the file, so neither the new item
    // appears nor the deleted one goes.
    QCOMPARE(rows(w), rows_before);
    if (adding)
        QCOMPARE(entry_texts(w), (QStringList{u"Kaffee"_s, u"3"_s, u"5"_s}));
}

void TestInventarWindow::read_failure_data()
{
    QTest::addColumn<store::testing::ReadStep>("step");
    QTest::addColumn<bool>("adding"); // or deleting
    QTest::newRow("add, the file cannot be opened") << store::testing::ReadStep::Open << true;
    QTest::newRow("add, the file cannot be read") << store::testing::ReadStep::Read << true;
    QTest::newRow("delete, the file cannot be opened") << store::testing::ReadStep::Open << false;
    QTest::newRow("delete, the file cannot be read") << store::testing::ReadStep::Read << false;
}

// A file that another program holds for a moment is no empty inventory: the
// change is refused with the system's text, and the file stays as it is.
void TestInventarWindow::read_failure()
{
    QFETCH(store::testing::ReadStep, step);
    QFETCH(bool, adding);
    // Written as raw text and compared as bytes afterwards, so that a rewrite with the same items
    // in another layout would show.
    folder->write_db("{\"Birne\":{\"ist\":1,\"soll\":2},\"Mehl\":{\"ist\":3,\"soll\":4}}");
    const QByteArray bytes = folder->read_db();
    InventarWindow* w = open_window();
    const QStringList rows_before = rows(w);
    // A sample of a system's text, handed to the simulated failure and expected word for word at
    // the end of the message.
    const QString held =
        u"Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird."_s;
    {
        // The failure lasts as long as this object. The block ends it before the checks below look
        // at the file again.
        const FailingRead failing(step, held);
        add_kaffee_or_delete_birne(w, adding);
    }

    const auto& box = script->shown.last();
    QCOMPARE(box.kind, Kind::Error);
    QCOMPARE(box.owner.data(), owner());
    // The message tells the two steps apart: a file that cannot be opened, and one that opens but
    // cannot be read.
    const QString verb = step == store::testing::ReadStep::Open ? u"geöffnet"_s : u"gelesen"_s;
    QCOMPARE(box.message, SAVE_FAILED + QDir::toNativeSeparators(folder->db_file()) + u" konnte nicht "_s + verb +
                              u" werden: "_s + held);
    QCOMPARE(folder->read_db(), bytes);
    // Hidden files are listed as well, so no temporary file may be left over. Unlike a file with
    // broken content, one that cannot be read is not set aside.
    QCOMPARE(QDir(folder->data_folder()).entryList(QDir::Files | QDir::Hidden), QStringList{u"bestand.json"_s});
    QCOMPARE(rows(w), rows_before);
    if (adding)
        QCOMPARE(entry_texts(w), (QStringList{u"Kaffee"_s, u"3"_s, u"5"_s}));
}

// A disk without room: the box gives the system's text, and the file keeps
// what it held.
void TestInventarWindow::full_disk()
{
    // Comes before the window, so that the window works on this disk. Being declared first, it is
    // also destroyed after the file object below, which has then been closed.
    SmallDisk disk(256);
    if (!disk.available())
        QSKIP("no right to mount a small file system here");
    InventarWindow* w = open_window();
    type_item(w, u"Kaffee"_s, u"3"_s, u"5"_s);
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);
    // The first item still finds room. This leaves a file with known bytes that the failed second
    // write could damage.
    QVERIFY(script->shown.isEmpty());
    const QString db = QDir(disk.data_folder()).filePath(u"bestand.json"_s);
    QFile file(db);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    disk.fill();

    type_item(w, u"Milch"_s, u"1"_s, u"2"_s);
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);
    QCOMPARE(script->shown.size(), 1);
    const auto& box = script->shown.last();
    QCOMPARE(box.kind, Kind::Error);
    QVERIFY2(box.message.startsWith(SAVE_FAILED), qPrintable(box.message));
    // The message has to end with the system's own words for "no space left", taken from the same
    // call and not written out here, since they differ with the system and its language.
    QVERIFY2(box.message.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(box.message));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Even a write that broke off halfway must leave the old content, so Kaffee is still there in
    // full.
    QCOMPARE(file.readAll(), bytes);
}

void TestInventarWindow::box_modal_to_the_main_window_only_data()
{
    QTest::addColumn<bool>("delete_question"); // or the error box of a bad input
    QTest::newRow("error box") << false;
    QTest::newRow("delete question") << true;
}

// Real boxes: one that the inventory window raises belongs to the main
// window and blocks it alone. The box takes the focus, so Return answers
// it; meanwhile a second inventory window takes a click.
void TestInventarWindow::box_modal_to_the_main_window_only()
{
    QFETCH(bool, delete_question);
    // Without the scripted backend the window raises real message boxes. cleanup() copes with the
    // script being gone.
    script.reset();
    folder->write_items({{u"Birne"_s, 1, 2}});
    InventarWindow* first = open_window();
    InventarWindow* second = open_window();
    // Opening the second window made it the active one; the box should be raised from the first.
    activate(first);

    // Filled in while the box is open and checked after it has closed. Their initial values make
    // the test fail if the step never ran or returned early.
    bool box_seen = false;
    bool active_box = false;
    bool main_blocked = false;
    bool closed_by_return = false;
    // A failed check returns from the step with the box open: BoxSteps then
    // closes it, so that the test goes on to report it.
    BoxSteps steps({[&](QWidget* open) {
        auto* box = qobject_cast<QMessageBox*>(open);
        QVERIFY2(box, "no message box open");
        box_seen = true;
        // The parent decides what the box blocks: the main window and not the inventory window
        // that raised it.
        QCOMPARE(box->parentWidget(), main.get());
        // As if the window manager had left the focus with the active window,
        // the main window: the box must still get it.
        main->activateWindow();
        active_box = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }, 2000);
        // The owner is blocked ...
        const qsizetype windows_before = ui::working_windows(main.get()).size();
        user_click(find_child<QPushButton>(*main, "inventar_button"));
        main_blocked = ui::working_windows(main.get()).size() == windows_before;
        // ... and the other windows are not.
        type_item(second, u"Kaffee"_s, u"3"_s, u"5"_s);
        // Writes Kaffee to the file while the first window still waits for its answer; the last
        // checks depend on this order.
        user_click(find_child<QPushButton>(*second, "btn_add"));
        // Return goes to whatever has the focus: Yes or OK when the box has it.
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        closed_by_return = !box->isVisible();
        if (!closed_by_return)
            user_click(box->button(QMessageBox::Ok));
    }});
    // The click that raises the box returns only once the box is closed, so the steps above have
    // to be set up before it and run within it.
    if (delete_question) {
        click_row(first, u"Birne"_s);
        QTest::mouseClick(find_child<QPushButton>(*first, "btn_delete"), Qt::LeftButton);
    } else {
        QTest::mouseClick(find_child<QPushButton>(*first, "btn_add"), Qt::LeftButton);
    }

    QVERIFY(box_seen);
    QVERIFY(active_box);
    QVERIFY(main_blocked);
    QVERIFY(closed_by_return);
    // The second window still lists Birne even when the first has deleted it meanwhile: its rows
    // date from its own write, which came before the answer.
    QCOMPARE(rows(second), QStringList({u"Birne 1 2"_s, u"Kaffee 3 5"_s}));
    // The deletion runs after Kaffee was added from the other window, so it has to work on the
    // file as it is after the answer. Otherwise Kaffee would be lost here.
    if (delete_question)
        QCOMPARE(on_disk(), QStringList{u"Kaffee 3 5"_s});
    else
        QCOMPARE(on_disk(), (QStringList{u"Birne 1 2"_s, u"Kaffee 3 5"_s}));
}

// Supplies main() with an application object and runs the class. The include after it is needed
// because a Q_OBJECT class defined in a source file has its generated code compiled along with
// that file.
QTEST_MAIN(TestInventarWindow)
#include "tst_inventar_window.moc"
