/*
 * Drives the shopping list window through its own widgets and checks what a user would meet: the
 * table of shortfalls, the list of extra articles, the focus, the question on closing and the
 * exported text file byte for byte. The window takes its shortfalls from the data file when it is
 * built, so a test writes its items first and opens the window afterwards. DialogScript gathers
 * the boxes that come up and FakeViewer tells whether and with which arguments the viewer was
 * started, so both are set up before the action they watch. The helpers find widgets by object
 * name, which ties these tests to the names set in the window. The date and file text functions of
 * the store are also called directly, without a window.
 */
#include "app/main_window.h"
#include "platform/system.h"
#include "store/shopping_list_file.h"
#include "support/dialog_script.h"
#include "support/fake_viewer.h"
#include "support/find_child.h"
#include "support/focused_cells.h"
#include "support/test_folder.h"
#include "support/user_input.h"
#include "ui/theme.h"
#include "ui/working_window.h"
#include "windows/einkaufszettel_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <limits>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using store::Item;
using store::einkaufszettel::ZusatzArtikel;
using ui::dialogs::Kind;

namespace {

using Rows = QList<std::pair<QString, qint64>>;

// Reads the table back from the cell texts, top to bottom, so that one comparison covers names,
// counts and order. A count that is no number becomes 0 through toLongLong() and so cannot pass
// for an expected shortfall, which is 1 or more throughout.
Rows table_rows(const EinkaufszettelWindow& window)
{
    Rows rows;
    for (int i = 0; i < find_child<QTreeWidget>(window, "tree")->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = find_child<QTreeWidget>(window, "tree")->topLevelItem(i);
        rows.append({row->text(0), row->text(1).toLongLong()});
    }
    return rows;
}

// The extra articles as the list box shows them, quantity first: Milch with quantity 2 reads "2
// Milch".
QStringList list_lines(const EinkaufszettelWindow& window)
{
    QStringList lines;
    for (int i = 0; i < find_child<QListWidget>(window, "extra_listbox")->count(); ++i)
        lines << find_child<QListWidget>(window, "extra_listbox")->item(i)->text();
    return lines;
}

// Enters an extra article the way a user does, by filling both entries and clicking "+". It
// overwrites what the entries held and reports nothing back, so a caller that passes a blank name
// or quantity gets a refusal and no new line in the list.
void add(EinkaufszettelWindow& window, const QString& name, const QString& menge)
{
    find_child<QLineEdit>(window, "entry_extra_name")->setText(name);
    find_child<QLineEdit>(window, "entry_extra_menge")->setText(menge);
    QTest::mouseClick(find_child<QPushButton>(window, "btn_add"), Qt::LeftButton);
}

// The file is written with the system's line ends; the texts here have LF.
QByteArray with_native_line_ends(QByteArray text)
{
    // The text must come with bare LF. One that already had CR LF would end up with CR CR LF here.
    if (platform::native_line_end() == platform::LineEnd::CrLf)
        text.replace("\n", "\r\n");
    return text;
}

// Opens without the Text flag, so that CR LF stays visible to the byte comparisons. A missing file
// reads as empty, which still fails the tests, since even an empty shopping list has a heading.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fixed date makes the exported bytes predictable. Day and month have one digit each, so the
// heading also shows the padding: 05.03.2025.
const QDate MARCH_5_2025(2025, 3, 5);

// Says what sets off the adding in focus_after_return(). The values travel through an int column
// of the test table and are compared with these names again there.
enum Trigger { ReturnInName, ReturnInMenge, Plus };

// The one box of a failed export: it names the path and the failure's own
// text, and belongs to the main window.
bool shows_save_error(const DialogScript& script, const QWidget* main)
{
    // Exactly one box is required. This also keeps first() below from being called on an empty
    // list.
    if (script.shown.size() != 1)
        return false;
    const auto& box = script.shown.first();
    const QString prefix = u"Fehler beim Speichern unter "_s + store::einkaufszettel::dateipfad() + u": "_s;
    // The message has to be longer than the prefix, or a box that names the path but gives no
    // reason would pass. The owner is the main window here, unlike the warning about a blank
    // entry, which belongs to the shopping list window.
    return box.kind == Kind::Error && box.title == u"Fehler"_s && box.message.startsWith(prefix) &&
           box.message.size() > prefix.size() && box.owner.data() == main;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and pairs a slot with the one
// of the same name plus "_data". That one fills the table, and the test then runs once for every
// row.
class TestEinkaufszettelWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Every test gets a data folder of its own.
    void init() { folder.emplace(); }
    // Runs after every data row, a failed one included, so the files of one row never reach the
    // next.
    void cleanup() { folder.reset(); }

    void layout();
    void shortfall_rows_data();
    void shortfall_rows();
    void table_is_not_recomputed();
    void add_extra_data();
    void add_extra();
    void focus_after_return_data();
    void focus_after_return();
    void focused_state_goes_with_the_focus();
    void close_guard_data();
    void close_guard();
    void closing_main_window_does_not_ask();
    void main_menu_opens_a_new_window_per_click();

    void datum_data();
    void datum();
    void file_content_data();
    void file_content();
    void export_writes_exact_bytes_data();
    void export_writes_exact_bytes();
    void exports_replace_the_file();
    void export_failure_data();
    void export_failure();
    void viewer_exit_status_is_ignored();
    void viewer_that_cannot_start();

private:
    // Holds a folder only between init() and cleanup(). The tests use it without asking, but a
    // "_data" function runs before init() for its rows and must not touch it.
    std::optional<TestFolder> folder;
};

// Applies the theme once for the whole run. QTEST_MAIN has created the application object by then,
// so qApp is valid, and layout() measures fonts and heights with this theme in force.
void TestEinkaufszettelWindow::initTestCase()
{
    ui::apply_theme(*qApp);
}

void TestEinkaufszettelWindow::layout()
{
    // Twelve articles, "Artikel 00" to "Artikel 11", each with a stock of 0 and a target of 1. All
    // of them are shortfalls, so the table has more rows than it can show and its height has to
    // come from the window's own rule.
    QList<Item> items;
    for (int i = 0; i < 12; ++i)
        items.append({u"Artikel %1"_s.arg(i, 2, 10, QLatin1Char('0')), 0, 1});
    folder->write_items(items);
    QWidget main;
    EinkaufszettelWindow window(&main);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), u"Lorvu - Einkaufszettel"_s);
    QCOMPARE(window.size(), QSize(500, 500));
    // The window is given the main window but does not become its child widget: it stands alone
    // and has no parent. Their link shows only through ui::working_windows(), which other code
    // relies on to find it.
    QVERIFY(window.isWindow());
    QCOMPARE(window.parentWidget(), nullptr);
    QCOMPARE(ui::working_windows(&main), QList<QWidget*>{&window});

    // Collects all labels of the window, so a label added later fails the comparison of texts
    // below even when its font is right.
    const auto labels = window.findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* label : labels) {
        texts << label->text();
        QCOMPARE(label->font().family(), u"Arial"_s);
        QCOMPARE(label->font().pointSize(), 12);
        QVERIFY(label->font().bold());
    }
    QCOMPARE(texts, (QStringList{u"Fehlmengen aus Bestand:"_s, u"Zusätzliche Artikel:"_s}));

    QCOMPARE(find_child<QTreeWidget>(window, "tree")->headerItem()->text(0), u"Gegenstand"_s);
    QCOMPARE(find_child<QTreeWidget>(window, "tree")->headerItem()->text(1), u"Menge"_s);
    QVERIFY(!find_child<QTreeWidget>(window, "tree")->rootIsDecorated());
    QCOMPARE(find_child<QTreeWidget>(window, "tree")->property("role").toString(), u"primary"_s);
    QCOMPARE(find_child<QTreeWidget>(window, "tree")->header()->sectionSize(1), 100);
    // Stops the test here when the table is empty, because the next checks use topLevelItem(0)
    // without a null test.
    QVERIFY2(find_child<QTreeWidget>(window, "tree")->topLevelItemCount() > 0, "the list shows no row");
    QCOMPARE(Qt::Alignment(find_child<QTreeWidget>(window, "tree")->topLevelItem(0)->textAlignment(1)),
             Qt::Alignment(Qt::AlignCenter));
    // Exactly eight of the twelve rows fit.
    const int row_height = find_child<QTreeWidget>(window, "tree")
                               ->visualItemRect(find_child<QTreeWidget>(window, "tree")->topLevelItem(0))
                               .height();
    QCOMPARE(find_child<QTreeWidget>(window, "tree")->viewport()->height(), 8 * row_height);

    QCOMPARE(find_child<QLineEdit>(window, "entry_extra_menge")->text(), u"1"_s);
    QVERIFY(find_child<QLineEdit>(window, "entry_extra_name")->text().isEmpty());
    QVERIFY(find_child<QLineEdit>(window, "entry_extra_name")->width() >
            find_child<QLineEdit>(window, "entry_extra_menge")->width());
    QCOMPARE(find_child<QPushButton>(window, "btn_add")->text(), u"+"_s);
    QCOMPARE(find_child<QPushButton>(window, "btn_add")->property("role").toString(), u"secondary"_s);

    QCOMPARE(find_child<QListWidget>(window, "extra_listbox")->font().family(), u"Arial"_s);
    QCOMPARE(find_child<QListWidget>(window, "extra_listbox")->font().pointSize(), 10);
    QVERIFY(!find_child<QListWidget>(window, "extra_listbox")->property("role").isValid());
    // Six lines of text plus the frame above and below. The size hint is compared, not the height,
    // since the list box grows with the window and is usually taller than its hint.
    const int six_lines = 6 * find_child<QListWidget>(window, "extra_listbox")->fontMetrics().lineSpacing() +
                          2 * find_child<QListWidget>(window, "extra_listbox")->frameWidth();
    QCOMPARE(find_child<QListWidget>(window, "extra_listbox")->sizeHint().height(), six_lines);

    // The caption shows "Liste erstellen & Öffnen (Drucken)": Qt doubles a literal ampersand.
    QCOMPARE(find_child<QPushButton>(window, "btn_print")->text(), u"Liste erstellen && Öffnen (Drucken)"_s);
    // A single ampersand would turn the character after it into a keyboard shortcut and vanish
    // from the caption. With the doubled one there is no mnemonic to find.
    QVERIFY(QKeySequence::mnemonic(find_child<QPushButton>(window, "btn_print")->text()).isEmpty());
    QCOMPARE(find_child<QPushButton>(window, "btn_print")->property("role").toString(), u"success"_s);
    // Inner margin of 20 and nothing below the button.
    QCOMPARE(find_child<QPushButton>(window, "btn_print")
                 ->mapTo(&window, QPoint(0, find_child<QPushButton>(window, "btn_print")->height()))
                 .y(),
             500 - 20);
    // With a margin of 20 on both sides the button spans 500 - 40 = 460 pixels, starting at x =
    // 20.
    QCOMPARE(find_child<QPushButton>(window, "btn_print")->mapTo(&window, QPoint(0, 0)).x(), 20);
    QCOMPARE(find_child<QPushButton>(window, "btn_print")->width(), 500 - 40);

    // The list box takes the height the window gains; the table keeps its rows.
    const int list_height = find_child<QListWidget>(window, "extra_listbox")->height();
    // Both heights are taken before the resize, to tell which widget receives the 700 - 500 = 200
    // extra pixels.
    const int tree_height = find_child<QTreeWidget>(window, "tree")->height();
    window.resize(500, 700);
    // Waits for the value, because the layout may settle only when the resize has been worked
    // through by the event loop. Once the list box has its new height, the table can be compared
    // at once.
    QTRY_COMPARE(find_child<QListWidget>(window, "extra_listbox")->height(), list_height + 200);
    QCOMPARE(find_child<QTreeWidget>(window, "tree")->height(), tree_height);
}

// A row sets up the data file in one of two ways: "file" gives raw bytes, "items" gives articles
// for the test folder to write. With both empty no data file is written. The expected rows carry
// the target minus the stock, for articles below their target only.
void TestEinkaufszettelWindow::shortfall_rows_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<Item>>("items");
    QTest::addColumn<Rows>("expected");

    // Kaffee lacks 3 - 1 = 2 and Zucker 1 - 0 = 1. Milch is exactly at its target and Brot above
    // it, so neither appears.
    QTest::newRow("Kaffee, Milch, Brot, Zucker")
        << QByteArray() << QList<Item>{{u"Kaffee"_s, 1, 3}, {u"Milch"_s, 2, 2}, {u"Brot"_s, 4, 1}, {u"Zucker"_s, 0, 1}}
        << Rows{{u"Kaffee"_s, 2}, {u"Zucker"_s, 1}};
    // A stock below zero adds to the gap: 3 - (-2) = 5.
    QTest::newRow("negative stock") << QByteArray() << QList<Item>{{u"Eier"_s, -2, 3}} << Rows{{u"Eier"_s, 5}};
    // Digits come before capitals, capitals before small letters, and Ä (U+00C4) after all of
    // ASCII. An order by the rules of a language would put Äpfel next to Apfel and fail here.
    QTest::newRow("code-point order, not file order")
        << QByteArray()
        << QList<Item>{{u"Äpfel"_s, 0, 1},
                       {u"apfel"_s, 0, 2},
                       {u"Zucker"_s, 0, 3},
                       {u"10er"_s, 0, 4},
                       {u"Apfel"_s, 0, 5}}
        << Rows{{u"10er"_s, 4}, {u"Apfel"_s, 5}, {u"Zucker"_s, 3}, {u"apfel"_s, 2}, {u"Äpfel"_s, 1}};
    // The gap is wider than 64 bits: the largest count, never a wrapped negative one.
    QTest::newRow("gap beyond 64 bits") << QByteArray()
                                        << QList<Item>{{u"Reis"_s, -1, std::numeric_limits<qint64>::max()},
                                                       {u"Salz"_s, std::numeric_limits<qint64>::min(),
                                                        std::numeric_limits<qint64>::max()}}
                                        << Rows{{u"Reis"_s, std::numeric_limits<qint64>::max()},
                                                {u"Salz"_s, std::numeric_limits<qint64>::max()}};
    // The name consists of digits but stays text. Read as a number it would come back as 7.
    QTest::newRow("digits keep their zeros") << QByteArray() << QList<Item>{{u"007"_s, 0, 4}} << Rows{{u"007"_s, 4}};
    QTest::newRow("nothing below target")
        << QByteArray() << QList<Item>{{u"Milch"_s, 2, 2}, {u"Brot"_s, 5, 1}} << Rows{};
    QTest::newRow("no data file") << QByteArray() << QList<Item>{} << Rows{};
    // The entry has "ist" but no "soll". The expected outcome is an empty table without a box, and
    // the bytes on disk stay as they were.
    QTest::newRow("unreadable data file") << "{\"Kaffee\": {\"ist\": 0}}"_ba << QList<Item>{} << Rows{};
}

void TestEinkaufszettelWindow::shortfall_rows()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<Item>, items);
    QFETCH(Rows, expected);
    if (!items.isEmpty())
        folder->write_items(items);
    if (!file.isEmpty())
        folder->write_db(file);
    // Created before the window, so that a box raised while the window is being built would be
    // noticed too.
    DialogScript script;

    QWidget main;
    EinkaufszettelWindow window(&main);
    QCOMPARE(table_rows(window), expected);
    QCOMPARE(find_child<QTreeWidget>(window, "tree")->topLevelItemCount(), expected.size());
    QVERIFY(script.shown.isEmpty());
    // Opening the window never writes the data file.
    if (!file.isEmpty())
        QCOMPARE(folder->read_db(), file);
}

// The table is a snapshot from the moment the window opens. A later change of the data file shows
// only in a window opened after it.
void TestEinkaufszettelWindow::table_is_not_recomputed()
{
    folder->write_items({{u"Kaffee"_s, 1, 3}});
    QWidget main;
    EinkaufszettelWindow window(&main);
    // A table computed anew would now look quite different: Kaffee is at its target and drops out,
    // while Tee comes in with a gap of 2.
    folder->write_items({{u"Kaffee"_s, 3, 3}, {u"Tee"_s, 0, 2}});
    // Gives a queued refresh its chance to run, so that the unchanged table below means more than
    // a refresh still waiting.
    QCoreApplication::processEvents();
    QCOMPARE(table_rows(window), (Rows{{u"Kaffee"_s, 2}}));
    EinkaufszettelWindow later(&main);
    QCOMPARE(table_rows(later), (Rows{{u"Tee"_s, 2}}));
}

void TestEinkaufszettelWindow::add_extra_data()
{
    // Each step: name typed, quantity typed.
    QTest::addColumn<QList<ZusatzArtikel>>("typed");
    // The articles the list must hold after all steps, in the order they were taken. A refused
    // step leaves no trace in it.
    QTest::addColumn<QList<ZusatzArtikel>>("expected");
    QTest::addColumn<int>("warnings");
    // These two columns are the entries after the last step. An accepted article resets them to an
    // empty name and the quantity "1"; otherwise they keep what was typed, including its blanks.
    QTest::addColumn<QString>("name_after");
    QTest::addColumn<QString>("menge_after");

    const QString one = u"1"_s;
    QTest::newRow("trimmed at both ends") << QList<ZusatzArtikel>{{u"  Milch "_s, u" 2 "_s}}
                                          << QList<ZusatzArtikel>{{u"Milch"_s, u"2"_s}} << 0 << QString() << one;
    // Covers white space beyond ASCII: a no-break space, an ideographic space, a tab and a line
    // separator are cut off at the ends. The two spaces inside "Grüner  Tee" stay two.
    QTest::newRow("Unicode white space trimmed, inner kept")
        << QList<ZusatzArtikel>{{u"\u00a0Grüner  Tee\u3000"_s, u"\t2 Packungen\u2028"_s}}
        << QList<ZusatzArtikel>{{u"Grüner  Tee"_s, u"2 Packungen"_s}} << 0 << QString() << one;
    QTest::newRow("quantity left at 1") << QList<ZusatzArtikel>{{u"Brot"_s, one}}
                                        << QList<ZusatzArtikel>{{u"Brot"_s, one}} << 0 << QString() << one;
    QTest::newRow("quantity ein Paar") << QList<ZusatzArtikel>{{u"Socken"_s, u"ein Paar"_s}}
                                       << QList<ZusatzArtikel>{{u"Socken"_s, u"ein Paar"_s}} << 0 << QString() << one;
    // The quantity is free text and is not checked as a number, so "0" and "-1" are taken like
    // "ein Paar".
    QTest::newRow("quantities as typed") << QList<ZusatzArtikel>{{u"a"_s, u"0"_s}, {u"b"_s, u"-1"_s}}
                                         << QList<ZusatzArtikel>{{u"a"_s, u"0"_s}, {u"b"_s, u"-1"_s}} << 0 << QString()
                                         << one;
    // Equal articles are neither merged nor added up. Milch entered twice with 2 gives two lines,
    // not one with 4.
    QTest::newRow("same name twice") << QList<ZusatzArtikel>{{u"Milch"_s, u"2"_s}, {u"Milch"_s, u"2"_s}}
                                     << QList<ZusatzArtikel>{{u"Milch"_s, u"2"_s}, {u"Milch"_s, u"2"_s}} << 0
                                     << QString() << one;
    QTest::newRow("letter case kept") << QList<ZusatzArtikel>{{u"kaffee"_s, one}}
                                      << QList<ZusatzArtikel>{{u"kaffee"_s, one}} << 0 << QString() << one;
    // One blank entry beside a filled one is a mistake and brings a warning. Since the quantity
    // starts at "1", a blank name alone is enough for that.
    QTest::newRow("empty name") << QList<ZusatzArtikel>{{QString(), one}} << QList<ZusatzArtikel>{} << 1 << QString()
                                << one;
    QTest::newRow("blank name") << QList<ZusatzArtikel>{{u"   "_s, one}} << QList<ZusatzArtikel>{} << 1 << u"   "_s
                                << one;
    QTest::newRow("empty quantity") << QList<ZusatzArtikel>{{u" Milch"_s, QString()}} << QList<ZusatzArtikel>{} << 1
                                    << u" Milch"_s << QString();
    QTest::newRow("blank quantity") << QList<ZusatzArtikel>{{u"Milch"_s, u" \t "_s}} << QList<ZusatzArtikel>{} << 1
                                    << u"Milch"_s << u" \t "_s;
    // With both entries blank there is nothing to take and nothing to complain about: no article,
    // no warning, and the entries stay as they are.
    QTest::newRow("both empty") << QList<ZusatzArtikel>{{QString(), QString()}} << QList<ZusatzArtikel>{} << 0
                                << QString() << QString();
    QTest::newRow("both blank") << QList<ZusatzArtikel>{{u"  "_s, u"\u00a0"_s}} << QList<ZusatzArtikel>{} << 0
                                << u"  "_s << u"\u00a0"_s;
    // The warning count covers all steps of a row: the first step is refused with one box, the
    // second is taken and resets the entries.
    QTest::newRow("refused, then accepted") << QList<ZusatzArtikel>{{u"Milch"_s, QString()}, {u"Milch"_s, u"3"_s}}
                                            << QList<ZusatzArtikel>{{u"Milch"_s, u"3"_s}} << 1 << QString() << one;
}

void TestEinkaufszettelWindow::add_extra()
{
    QFETCH(QList<ZusatzArtikel>, typed);
    QFETCH(QList<ZusatzArtikel>, expected);
    QFETCH(int, warnings);
    QFETCH(QString, name_after);
    QFETCH(QString, menge_after);
    DialogScript script;
    QWidget main;

    // "+" and Return in either entry take the article alike.
    for (const auto trigger : {0, 1, 2}) {
        // Every way of adding starts with a new window and an emptied record of boxes. Otherwise
        // the articles and warnings of the previous pass would be counted again.
        EinkaufszettelWindow window(&main);
        script.shown.clear();
        for (const ZusatzArtikel& step : typed) {
            find_child<QLineEdit>(window, "entry_extra_name")->setText(step.name);
            find_child<QLineEdit>(window, "entry_extra_menge")->setText(step.menge);
            // 0 is the button, 1 is Return in the name and 2 is Return in the quantity. These
            // numbers do not follow the Trigger enum, where Plus is 2.
            if (trigger == 0)
                QTest::mouseClick(find_child<QPushButton>(window, "btn_add"), Qt::LeftButton);
            else
                QTest::keyClick(trigger == 1 ? find_child<QLineEdit>(window, "entry_extra_name")
                                             : find_child<QLineEdit>(window, "entry_extra_menge"),
                                Qt::Key_Return);
        }
        QStringList lines;
        // ZusatzArtikel holds the name first, while the line in the list puts the quantity first:
        // {"Milch", "2"} becomes "2 Milch".
        for (const ZusatzArtikel& a : expected)
            lines << a.menge + u' ' + a.name;
        QCOMPARE(list_lines(window), lines);
        QCOMPARE(find_child<QLineEdit>(window, "entry_extra_name")->text(), name_after);
        QCOMPARE(find_child<QLineEdit>(window, "entry_extra_menge")->text(), menge_after);
        QCOMPARE(script.shown.size(), warnings);
        for (const auto& box : std::as_const(script.shown)) {
            QCOMPARE(box.kind, Kind::Warning);
            QCOMPARE(box.title, u"Fehler"_s);
            QCOMPARE(box.message, u"Bitte Name und Menge angeben."_s);
            // The warning belongs to the shopping list window the user is typing in, not to the
            // main window.
            QCOMPARE(box.owner.data(), &window);
        }
    }
}

// All rows expect the focus in the name entry at the end, whether the article was taken, refused
// or not there at all.
void TestEinkaufszettelWindow::focus_after_return_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("menge");
    QTest::addColumn<int>("trigger");
    QTest::newRow("accepted, Return in name") << u"Brot"_s << u"1"_s << int(ReturnInName);
    QTest::newRow("accepted, Return in quantity") << u"Brot"_s << u"1"_s << int(ReturnInMenge);
    QTest::newRow("refused, Return in quantity") << u"Brot"_s << QString() << int(ReturnInMenge);
    QTest::newRow("both empty, Return in quantity") << QString() << QString() << int(ReturnInMenge);
    // "+" alone moves the focus only when it took the article.
    QTest::newRow("accepted, +") << u"Brot"_s << u"1"_s << int(Plus);
}

void TestEinkaufszettelWindow::focus_after_return()
{
    QFETCH(QString, name);
    QFETCH(QString, menge);
    QFETCH(int, trigger);
    DialogScript script;
    QWidget main;
    EinkaufszettelWindow window(&main);
    window.show();
    // A widget has the keyboard focus only while its window is active, so hasFocus() would stay
    // false without this step and the wait after it.
    make_active(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    find_child<QLineEdit>(window, "entry_extra_name")->setText(name);
    find_child<QLineEdit>(window, "entry_extra_menge")->setText(menge);
    if (trigger == Plus) {
        // The button gets the focus first and is then pressed with Space. This way the focus has
        // to move from the button to the name entry, and the check at the end cannot pass by
        // accident.
        find_child<QPushButton>(window, "btn_add")->setFocus();
        QTRY_VERIFY(find_child<QPushButton>(window, "btn_add")->hasFocus());
        QTest::keyClick(find_child<QPushButton>(window, "btn_add"), Qt::Key_Space);
        // For "+" the move depends on success, so the test first makes sure that the article was
        // taken.
        QCOMPARE(find_child<QListWidget>(window, "extra_listbox")->count(), 1);
    } else {
        // Starting from the quantity, the focus must jump to the name. Starting from the name, it
        // must stay there.
        QLineEdit* from = trigger == ReturnInMenge ? find_child<QLineEdit>(window, "entry_extra_menge")
                                                   : find_child<QLineEdit>(window, "entry_extra_name");
        from->setFocus();
        QTRY_VERIFY(from->hasFocus());
        QTest::keyClick(from, Qt::Key_Return);
    }
    QVERIFY(find_child<QLineEdit>(window, "entry_extra_name")->hasFocus());
}

// Once Tab has left a list, none of its rows tells a screen reader that it
// has the focus; back in, the list goes on from its row.
void TestEinkaufszettelWindow::focused_state_goes_with_the_focus()
{
    // Both articles are below their target, so the table has two rows, as the list box has after
    // the two calls of add(). One loop with the same expected cell can therefore serve both.
    folder->write_items({{u"Kaffee"_s, 1, 3}, {u"Milch"_s, 0, 2}});
    DialogScript script;
    QWidget main;
    EinkaufszettelWindow window(&main);
    window.show();
    make_active(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    add(window, u"Brot"_s, u"1"_s);
    add(window, u"Eier"_s, u"6"_s);

    for (QAbstractItemView* list :
         {static_cast<QAbstractItemView*>(find_child<QTreeWidget>(window, "tree")),
          static_cast<QAbstractItemView*>(find_child<QListWidget>(window, "extra_listbox"))}) {
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        // End leads to the second and last row, which is the cell "1,0". Being away from the first
        // row matters: on the way back a list that forgot its place and began at the top would be
        // noticed.
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(focused_cells(list), QStringList{u"1,0"_s});
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
        QCOMPARE(focused_cells(list), QStringList());
        // Sent to the widget that Tab has just reached, whichever it is. Shift+Tab from there must
        // lead back to the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(focused_cells(list), QStringList{u"1,0"_s});
    }
}

// "closes" is the outcome after the question has been answered. In the first row no question is
// asked, so its "answer" has no effect. The last row shows that an export does not lift the guard:
// the extra articles still count as unsaved.
void TestEinkaufszettelWindow::close_guard_data()
{
    QTest::addColumn<bool>("with_extras");
    QTest::addColumn<bool>("exported");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("no extra articles") << false << false << false << true;
    QTest::newRow("extra articles, Yes") << true << false << true << true;
    QTest::newRow("extra articles, No") << true << false << false << false;
    QTest::newRow("after an export, No") << true << true << false << false;
}

void TestEinkaufszettelWindow::close_guard()
{
    QFETCH(bool, with_extras);
    QFETCH(bool, exported);
    QFETCH(bool, answer);
    QFETCH(bool, closes);
    folder->write_items({{u"Kaffee"_s, 1, 3}});
    FakeViewer viewer;
    DialogScript script;
    QWidget main;
    // Lives on the heap because closing is expected to delete it. The QPointer turns null at that
    // moment, which the test uses as its proof.
    QPointer<EinkaufszettelWindow> window = new EinkaufszettelWindow(&main);
    window->show();
    if (with_extras) {
        add(*window, u"Brot"_s, u"1"_s);
        // The answer is put in place before close() is called, for the question that follows. The
        // export in between shows no box and so leaves it unused.
        script.reply([answer](const ui::dialogs::Request&) { return ui::dialogs::Answer{answer, {}, {}}; });
    }
    if (exported)
        window->export_to_txt(MARCH_5_2025);
    // Half-typed text that was never added. It must not bring up the question by itself, and it
    // must still be there when the user decides to stay.
    find_child<QLineEdit>(*window, "entry_extra_name")->setText(u"halb"_s);
    find_child<QLineEdit>(*window, "entry_extra_menge")->setText(u"2"_s);

    // Without extra articles the window closes at once; with them, the
    // question comes once the close event has been turned down.
    QCOMPARE(window->close(), !with_extras);
    // Lets the event loop run until the prepared answer has been used. Without extra articles none
    // was prepared and the wait ends at once.
    QTRY_COMPARE(script.pending(), 0);
    QCOMPARE(script.unexpected, 0);
    if (with_extras) {
        QCOMPARE(script.shown.size(), 1);
        const auto& question = script.shown.first();
        QCOMPARE(question.kind, Kind::Question);
        QCOMPARE(question.title, u"Beenden"_s);
        QCOMPARE(question.message, u"Manuelle Einträge gehen verloren. Schließen?"_s);
        // The question is owned by the main window, although it is about closing the shopping list
        // window.
        QCOMPARE(question.owner.data(), &main);
    } else {
        QVERIFY(script.shown.isEmpty());
    }
    // Deletion may take another turn of the event loop, hence the wait. The test must return here,
    // as the checks below would go through a null pointer.
    if (closes) {
        QTRY_VERIFY(window.isNull());
        return;
    }
    QVERIFY(window->isVisible());
    QCOMPARE(list_lines(*window), QStringList{u"1 Brot"_s});
    QCOMPARE(table_rows(*window), (Rows{{u"Kaffee"_s, 2}}));
    QCOMPARE(find_child<QLineEdit>(*window, "entry_extra_name")->text(), u"halb"_s);
    QCOMPARE(find_child<QLineEdit>(*window, "entry_extra_menge")->text(), u"2"_s);
}

// Extra articles guard their own window only. When the main window closes, the program ends
// without a question, even with two shopping lists that would each ask if closed by themselves.
void TestEinkaufszettelWindow::closing_main_window_does_not_ask()
{
    DialogScript script;
    auto main = std::make_unique<MainWindow>();
    main->show();
    main->oeffne_einkaufszettel();
    main->oeffne_einkaufszettel();
    const auto windows = ui::working_windows_of<EinkaufszettelWindow>(main.get());
    QCOMPARE(windows.size(), 2);
    for (EinkaufszettelWindow* window : windows)
        add(*window, u"Brot"_s, u"1"_s);
    QPointer<EinkaufszettelWindow> first = windows.first();

    // Closing the main window must end the event loop by itself.
    QTimer::singleShot(0, main.get(), [&main] { main->close(); });
    // Ends the loop with status 1 after ten seconds if closing the main window did not end it. The
    // test then fails on the status instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    // The close queued above runs once this loop starts. A return value of 0 shows that the loop
    // ended through the close and not through the watchdog.
    const int status = QCoreApplication::exec();
    watchdog.stop();

    // quit() instead of exit() would ask every window to close: the question comes and the loop runs on.
    QVERIFY(script.shown.isEmpty());
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(status, 0);
    // No close event reached the shopping list windows; they go with the main window.
    QVERIFY(first && first->isVisible());
    // Destroying the main window must take the shopping list windows along, again without a
    // question, although they are no child widgets of it.
    main.reset();
    QVERIFY(first.isNull());
    QVERIFY(script.shown.isEmpty());
}

// A click never brings an open shopping list to the front but builds another one. The two exist
// side by side, each with its own table read from the data file.
void TestEinkaufszettelWindow::main_menu_opens_a_new_window_per_click()
{
    folder->write_items({{u"Kaffee"_s, 0, 2}});
    MainWindow main;
    QTest::mouseClick(find_child<QPushButton>(main, "einkaufszettel_button"), Qt::LeftButton);
    QTest::mouseClick(find_child<QPushButton>(main, "einkaufszettel_button"), Qt::LeftButton);
    const auto windows = ui::working_windows_of<EinkaufszettelWindow>(&main);
    QCOMPARE(windows.size(), 2);
    for (EinkaufszettelWindow* window : windows) {
        QVERIFY(window->isVisible());
        QVERIFY(window->isWindow());
        // Deletion on close is what keeps closed windows from piling up, since each click creates
        // a new one.
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(table_rows(*window), (Rows{{u"Kaffee"_s, 2}}));
    }
}

void TestEinkaufszettelWindow::datum_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("leading zeros") << QDate(2025, 3, 5) << u"05.03.2025"_s;
    QTest::newRow("two digits") << QDate(2026, 12, 31) << u"31.12.2026"_s;
    // The year is padded to four digits as well, so 999 becomes "0999" and the date keeps its
    // length of ten characters.
    QTest::newRow("four-digit year") << QDate(999, 1, 1) << u"01.01.0999"_s;
}

void TestEinkaufszettelWindow::datum()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(store::einkaufszettel::datum(date), expected);
}

// Covers the text of the file without window or disk. The line end is a parameter here, so both
// forms are checked on every system, whereas the export tests see only the native one.
void TestEinkaufszettelWindow::file_content_data()
{
    using platform::LineEnd;
    QTest::addColumn<QList<store::einkaufszettel::Fehlmenge>>("rows");
    QTest::addColumn<QList<ZusatzArtikel>>("extras");
    QTest::addColumn<LineEnd>("line_end");
    QTest::addColumn<QByteArray>("expected");

    const QList<store::einkaufszettel::Fehlmenge> rows{{u"Kaffee"_s, 2}, {u"Milch"_s, 3}};
    const QList<ZusatzArtikel> extras{{u"Brot"_s, u"1"_s}, {u"Äpfel"_s, u"1 kg"_s}};
    // The rule under the heading has 30 hyphens, followed by an empty line.
    const QByteArray hyphens(30, '-');
    QTest::newRow("worked example, LF") << rows << extras << LineEnd::Lf
                                        << "Einkaufszettel vom 05.03.2025\n" + hyphens +
                                               "\n\n2 Kaffee\n3 Milch\n1 Brot\n1 kg \xc3\x84pfel\n";
    QTest::newRow("worked example, CR LF") << rows << extras << LineEnd::CrLf
                                           << "Einkaufszettel vom 05.03.2025\r\n" + hyphens +
                                                  "\r\n\r\n2 Kaffee\r\n3 Milch\r\n1 Brot\r\n1 kg \xc3\x84pfel\r\n";
    // Without any article the heading, the rule and the empty line are still written.
    QTest::newRow("empty, LF") << QList<store::einkaufszettel::Fehlmenge>{} << QList<ZusatzArtikel>{} << LineEnd::Lf
                               << "Einkaufszettel vom 05.03.2025\n" + hyphens + "\n\n";
    QTest::newRow("empty, CR LF") << QList<store::einkaufszettel::Fehlmenge>{} << QList<ZusatzArtikel>{}
                                  << LineEnd::CrLf << "Einkaufszettel vom 05.03.2025\r\n" + hyphens + "\r\n\r\n";
    // The function writes its input as it is; trimming and refusing are left to the window. The
    // name " a%1 " keeps both blanks, so two spaces follow the -3, and its "%1" must not be taken
    // for a placeholder. An empty quantity leaves a line that starts with the separating space.
    QTest::newRow("written as held") << QList<store::einkaufszettel::Fehlmenge>{{u"007"_s, 4}, {u" a%1 "_s, -3}}
                                     << QList<ZusatzArtikel>{{u"x"_s, QString()}} << LineEnd::Lf
                                     << "Einkaufszettel vom 05.03.2025\n" + hyphens + "\n\n4 007\n-3  a%1 \n x\n";
}

void TestEinkaufszettelWindow::file_content()
{
    using platform::LineEnd;
    QFETCH(QList<store::einkaufszettel::Fehlmenge>, rows);
    QFETCH(QList<ZusatzArtikel>, extras);
    QFETCH(LineEnd, line_end);
    QFETCH(QByteArray, expected);
    QCOMPARE(store::einkaufszettel::content(MARCH_5_2025, rows, extras, line_end), expected);
}

// "size" counts the bytes with LF ends. The heading takes 30 with its line end and the hyphens 30
// plus 2, which makes the 62 of the empty list. The worked example adds 9 + 8 + 7 + 12 = 36 and
// reaches 98; Äpfel counts six bytes because Ä takes two in UTF-8.
void TestEinkaufszettelWindow::export_writes_exact_bytes_data()
{
    QTest::addColumn<QList<Item>>("items");
    QTest::addColumn<QList<ZusatzArtikel>>("extras");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("size");

    const QByteArray head = "Einkaufszettel vom 05.03.2025\n" + QByteArray(30, '-') + "\n\n";
    QTest::newRow("worked example") << QList<Item>{{u"Milch"_s, 0, 3}, {u"Kaffee"_s, 1, 3}, {u"Tee"_s, 2, 2}}
                                    << QList<ZusatzArtikel>{{u"Brot"_s, u"1"_s}, {u"Äpfel"_s, u"1 kg"_s}}
                                    << head + "2 Kaffee\n3 Milch\n1 Brot\n1 kg \xc3\x84pfel\n"
                                    << 98;
    QTest::newRow("empty list") << QList<Item>{} << QList<ZusatzArtikel>{} << head << 62;
    QTest::newRow("007 keeps its zeros") << QList<Item>{{u"007"_s, 0, 4}} << QList<ZusatzArtikel>{} << head + "4 007\n"
                                         << 68;
    // Shortfalls are sorted, extras are not: Milch stays before Apfel because it was entered
    // first. The four lines have 9 + 8 + 15 + 8 = 40 bytes.
    QTest::newRow("shortfalls first, extras in entry order, twice is twice")
        << QList<Item>{{u"Zucker"_s, 0, 1}}
        << QList<ZusatzArtikel>{{u"Milch"_s, u"2"_s}, {u"Apfel"_s, u"ein Paar"_s}, {u"Milch"_s, u"2"_s}}
        << head + "1 Zucker\n2 Milch\nein Paar Apfel\n2 Milch\n"
        << 62 + 40;
}

void TestEinkaufszettelWindow::export_writes_exact_bytes()
{
    QFETCH(QList<Item>, items);
    QFETCH(QList<ZusatzArtikel>, extras);
    QFETCH(QByteArray, expected);
    QFETCH(int, size);
    if (!items.isEmpty())
        folder->write_items(items);
    // Table, list and data file are recorded before the export, to be compared with their state
    // afterwards.
    const QByteArray db_before = folder->read_db();
    FakeViewer viewer;
    DialogScript script;
    QWidget main;
    EinkaufszettelWindow window(&main);
    // The extras go through the entries and "+", so this test covers the whole way from typing to
    // the bytes on disk.
    for (const ZusatzArtikel& extra : extras)
        add(window, extra.name, extra.menge);
    const Rows rows_before = table_rows(window);
    const QStringList lines_before = list_lines(window);

    window.export_to_txt(MARCH_5_2025);

    QVERIFY(script.shown.isEmpty());
    // Built here from the folder's own path, so that dateipfad() is checked against an independent
    // value and not against itself.
    const QString path = QDir::toNativeSeparators(QDir(folder->appdata()).filePath(u"lorvu/Einkaufszettel.txt"_s));
    QCOMPARE(store::einkaufszettel::dateipfad(), path);
    const QByteArray written = read_file(path);
    QCOMPARE(written, with_native_line_ends(expected));
    // The sizes are those with LF; CR LF adds one byte for each line.
    QCOMPARE(written.size(), size + int(written.count("\r\n")));
    QCOMPARE(viewer.arguments().value_or(QStringList{u"(nicht gestartet)"_s}), QStringList{path});
    // The export changes nothing else.
    QCOMPARE(table_rows(window), rows_before);
    QCOMPARE(list_lines(window), lines_before);
    QCOMPARE(folder->read_db(), db_before);
}

void TestEinkaufszettelWindow::exports_replace_the_file()
{
    folder->write_items({{u"Kaffee"_s, 1, 3}});
    FakeViewer viewer;
    DialogScript script;
    QWidget main;
    EinkaufszettelWindow first(&main);
    add(first, u"Brot"_s, u"1"_s);
    const QString path = store::einkaufszettel::dateipfad();
    const QByteArray head = QByteArray(30, '-') + "\n\n";

    // The same window exports twice with different dates. Comparing the whole file shows that the
    // second export neither appends to the first nor leaves its heading behind.
    first.export_to_txt(MARCH_5_2025);
    first.export_to_txt(QDate(2025, 3, 6));
    QCOMPARE(read_file(path), with_native_line_ends("Einkaufszettel vom 06.03.2025\n" + head + "2 Kaffee\n1 Brot\n"));

    folder->write_items({{u"Tee"_s, 0, 1}});
    EinkaufszettelWindow second(&main);
    // This text is shorter than the one before, "1 Tee" in place of "2 Kaffee" and "1 Brot".
    // Remains of the longer file would show up at the end.
    second.export_to_txt(MARCH_5_2025);
    QCOMPARE(read_file(path), with_native_line_ends("Einkaufszettel vom 05.03.2025\n" + head + "1 Tee\n"));

    // Without a date the export takes today's.
    first.export_to_txt();
    const QByteArray today = with_native_line_ends("Einkaufszettel vom " +
                                                   store::einkaufszettel::datum(QDate::currentDate()).toUtf8() + "\n");
    // Only the heading is compared, as the date is all that matters here.
    QVERIFY(read_file(path).startsWith(today));
    QVERIFY(script.shown.isEmpty());
}

// Two ways to make the write fail that need no file permissions: a folder in the place of the
// file, and a file in the place of the folder that should contain it.
void TestEinkaufszettelWindow::export_failure_data()
{
    QTest::addColumn<QString>("obstacle"); // relative to APPDATA
    QTest::addColumn<bool>("as_folder");
    QTest::newRow("the file's path is a folder") << u"lorvu/Einkaufszettel.txt"_s << true;
    QTest::newRow("the folder's path is a file") << u"lorvu"_s << false;
}

void TestEinkaufszettelWindow::export_failure()
{
    QFETCH(QString, obstacle);
    QFETCH(bool, as_folder);
    folder->write_items({{u"Kaffee"_s, 1, 3}});
    FakeViewer viewer;
    DialogScript script;
    QWidget main;
    EinkaufszettelWindow window(&main);
    add(window, u"Brot"_s, u"1"_s);
    // The obstacle comes after the window has been built and filled, so reading the data file is
    // not disturbed. The table can still show Kaffee at the end because the window keeps its rows.
    const QString obstacle_path = QDir(folder->appdata()).filePath(obstacle);
    // Names differ in case only, so on Windows "lorvu" is the data folder
    // "Lorvu": a file takes its place only once it has gone.
    if (!as_folder && platform::is_windows())
        QVERIFY(QDir(folder->data_folder()).removeRecursively());
    if (as_folder) {
        QVERIFY(QDir().mkpath(obstacle_path));
    } else {
        // An empty file is enough to block the folder. It is closed at the end of this block,
        // before the export begins.
        QFile file(obstacle_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    window.export_to_txt(MARCH_5_2025);

    QVERIFY(shows_save_error(script, &main));
    // The viewer must not start when the write failed, or it would open nothing or an outdated
    // list.
    QVERIFY(!viewer.ran());
    // The user loses nothing through the failure and can export again from the same window.
    QCOMPARE(list_lines(window), QStringList{u"1 Brot"_s});
    QCOMPARE(table_rows(window), (Rows{{u"Kaffee"_s, 2}}));
}

// Starting the viewer is part of the export, its result is not. Once it has run, no box may
// appear, whatever status it ended with.
void TestEinkaufszettelWindow::viewer_exit_status_is_ignored()
{
    FakeViewer viewer(FakeViewer::Command::Recording, 4);
    DialogScript script;
    QWidget main;
    EinkaufszettelWindow window(&main);
    window.export_to_txt(MARCH_5_2025);
    // On Windows the viewer starts without being waited for.
    QTRY_VERIFY_WITH_TIMEOUT(viewer.ran(), 20000);
    // Checked only after the viewer has run; earlier, the absence of a box would prove little.
    QVERIFY(script.shown.isEmpty());
}

// A viewer that does not start is reported in the same form as a failed write, with the path of
// the list in the message. The file itself is already complete at that point, because it is
// written before the viewer is called.
void TestEinkaufszettelWindow::viewer_that_cannot_start()
{
    FakeViewer viewer(FakeViewer::Command::Missing);
    DialogScript script;
    QWidget main;
    EinkaufszettelWindow window(&main);
    add(window, u"Brot"_s, u"1"_s);
    window.export_to_txt(MARCH_5_2025);

    QVERIFY(shows_save_error(script, &main));
    // The file was written in full all the same.
    QCOMPARE(read_file(store::einkaufszettel::dateipfad()),
             with_native_line_ends("Einkaufszettel vom 05.03.2025\n" + QByteArray(30, '-') + "\n\n1 Brot\n"));
}

// Creates the QApplication the widgets need and runs all slots. The include after it brings in the
// generated meta-object code, which is needed in this place because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_MAIN(TestEinkaufszettelWindow)
#include "tst_einkaufszettel_window.moc"
