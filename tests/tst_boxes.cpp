// Real boxes over real windows: what happens after a box when its window
// was closed while it was open, the shopping list's closing question, where
// the activation goes afterwards, and text that looks like markup.
#include "app/main_window.h"
#include "support/fake_viewer.h"
#include "support/find_child.h"
#include "support/real_boxes.h"
#include "support/test_folder.h"
#include "ui/dialogs.h"
#include "ui/integer_query.h"
#include "ui/theme.h"
#include "ui/working_window.h"
#include "windows/auffuellen_window.h"
#include "windows/einkaufszettel_window.h"
#include "windows/inventar_window.h"
#include "windows/verbrauch_window.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The lines that a label lays its paragraph out in, at the label's width.
QStringList laid_out(const QLabel& label, const QString& paragraph)
{
    QTextLayout layout(paragraph, label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        lines << paragraph.mid(line.textStart(), line.textLength()).remove(QChar(0x200B)).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The text is captured by value because the step runs later, when a box opens, and by then the
// caller's string may be gone.
WhileOpen answering(const QString& with)
{
    return [with](QWidget* box) { answer(box, with); };
}

// Closes the window as its close button does, then answers whatever is
// left of the box.
WhileOpen closing(const QPointer<QWidget>& window, const QString& with)
{
    // Both pointers are guarded. The window is expected to be destroyed inside this step, and a
    // box that belongs to it is destroyed along with it. In that case held has turned null by the
    // time answer() gets it, where the plain box pointer would still hold the old address.
    return [window, with](QWidget* box) {
        const QPointer<QWidget> held(box);
        QVERIFY(window);
        window->close();
        // Waiting for null rather than for hidden proves that the window object is really
        // destroyed. The macro keeps processing events meanwhile, which a deferred deletion needs.
        QTRY_VERIFY(window.isNull()); // deleted while the box is still open
        answer(held, with);
    };
}

// Takes the last entry of the list as the newest window, and gives null when no window of that
// type is open. W appears in no parameter, so callers must name it, as in
// newest<InventarWindow>(*main).
template <typename W>
W* newest(const MainWindow& main)
{
    const QList<W*> windows = ui::working_windows_of<W>(&main);
    return windows.isEmpty() ? nullptr : windows.last();
}

// Looks the button up by its item_name property and not by its caption, because a long caption can
// be cut. Gives null if no button carries the name.
QPushButton* item_button(BookingWindow* w, const QString& name)
{
    for (QPushButton* button : w->item_buttons()) {
        if (button->property("item_name").toString() == name)
            return button;
    }
    return nullptr;
}

// The search starts at row 0 with no limit on hits (-1), so the count of 1 rules out a missing
// name as well as a duplicate. The click goes to the viewport because visualRect() is given in
// viewport coordinates and item views take their mouse events there. A failed check here leaves
// this helper but not the test that called it.
void click_row(InventarWindow* w, const QString& name)
{
    const QTableView* table = find_child<QTableView>(*w, "tree");
    const QAbstractItemModel* rows = table->model();
    const QModelIndexList found =
        rows->match(rows->index(0, InventarWindow::Name), Qt::DisplayRole, name, -1, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(found.first()).center());
}

void activate(QWidget* window)
{
    // Activation is a request to the window system and takes effect later, so the helper waits
    // until Qt reports the window as active. Without the wait, keys and later checks of the active
    // window could run too early.
    window->activateWindow();
    QVERIFY(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }));
}

// Asks to delete `name` as a user does: the inventory window, a click on
// its row, the delete button.
void ask_to_delete(MainWindow& main, const QString& name)
{
    main.oeffne_inventar();
    InventarWindow* w = newest<InventarWindow>(main);
    activate(w);
    click_row(w, name);
    QTest::mouseClick(find_child<QPushButton>(*w, "btn_delete"), Qt::LeftButton);
}

} // namespace

class TestBoxes : public QObject {
    Q_OBJECT
private slots:
    // The theme applies to the whole application, so setting it once before the first window is
    // enough.
    void initTestCase() { ui::apply_theme(*qApp); }
    void init();
    void cleanup();

    void window_closed_under_its_box_data();
    void window_closed_under_its_box();
    void second_close_during_the_closing_question_data();
    void second_close_during_the_closing_question();
    void shopping_list_active_after_its_boxes_data();
    void shopping_list_active_after_its_boxes();
    void markup_shown_as_typed_data();
    void markup_shown_as_typed();
    void asked_again_while_its_box_is_open_data();
    void asked_again_while_its_box_is_open();
    void boxes_stay_on_the_screen_data();
    void boxes_stay_on_the_screen();
    void long_paths_break_after_a_backslash();
    void cut_caption_tool_tip_shows_the_name();
    void box_icons_have_names_data();
    void box_icons_have_names();

private:
    // Declared before main, so that the main window is destroyed first even without cleanup(), as
    // members go in reverse order.
    std::unique_ptr<TestFolder> folder;
    std::unique_ptr<MainWindow> main;
};

// The order matters: the folder and its items are there before the main window, so whatever is
// opened from it finds them. The numbers are ist, then soll: Birne has 1 of 2, Kaffee 3 of 5.
void TestBoxes::init()
{
    folder = std::make_unique<TestFolder>();
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Kaffee"_s, 3, 5}});
    main = std::make_unique<MainWindow>();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
}

void TestBoxes::cleanup()
{
    // The main window goes before the folder, so no window outlives the data folder it works on.
    main.reset();
    folder.reset();
}

void TestBoxes::window_closed_under_its_box_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("answer");
    // The data file afterwards: as before, or with the booking that the
    // user confirmed before the box.
    QTest::addColumn<QByteArray>("file_after");

    // This is not the raw content of the file but the form the test builds from the loaded items,
    // name:ist/soll, in the order they are loaded.
    const QByteArray before = R"({"Birne":1/2,"Kaffee":3/5})";
    QTest::newRow("Inventar, bad input, OK") << u"inventar bad input"_s << u"OK"_s << before;
    QTest::newRow("Inventar, nothing marked, OK") << u"inventar nothing marked"_s << u"OK"_s << before;
    QTest::newRow("Inventar, delete question, Ja") << u"inventar delete"_s << u"Ja"_s << before;
    QTest::newRow("Inventar, delete question, Nein") << u"inventar delete"_s << u"Nein"_s << before;
    // An empty file_after means that no data file may exist, since this row removes the data
    // folder before saving.
    QTest::newRow("Inventar, save failed, OK") << u"inventar save failed"_s << u"OK"_s << QByteArray();
    // The booking rows leave the answer column empty because their branch does not read it; the
    // amount to type is chosen in the test.
    QTest::newRow("Verbrauch, query") << u"verbrauch query"_s << QString() << before;
    QTest::newRow("Verbrauch, refusal") << u"verbrauch refusal"_s << QString() << before;
    // Taking 1 from a stock of 1 leaves 0. The refill row further down adds 2 to 1 and expects 3,
    // which is more than the soll of 2.
    QTest::newRow("Verbrauch, confirmation")
        << u"verbrauch confirmation"_s << QString() << QByteArray(R"({"Birne":0/2,"Kaffee":3/5})");
    QTest::newRow("Auffüllen, query") << u"auffuellen query"_s << QString() << before;
    QTest::newRow("Auffüllen, confirmation")
        << u"auffuellen confirmation"_s << QString() << QByteArray(R"({"Birne":3/2,"Kaffee":3/5})");
    QTest::newRow("Einkaufszettel, missing name") << u"einkaufszettel missing name"_s << QString() << before;
    QTest::newRow("Einkaufszettel, export failed, OK") << u"einkaufszettel export"_s << u"OK"_s << before;
}

// The window goes while its box is open; the action that waits for the box
// must stop without touching the window and write nothing the user did not
// confirm. Boxes owned by the main window stay open and are answered; boxes
// owned by the window go with it. The program goes on afterwards.
void TestBoxes::window_closed_under_its_box()
{
    QFETCH(QString, box);
    QFETCH(QString, answer);
    QFETCH(QByteArray, file_after);

    // Both are declared outside the branches so that they live until the boxes are done and the
    // results are checked.
    std::unique_ptr<BoxSteps> steps;
    std::unique_ptr<FakeViewer> viewer;
    if (box.startsWith(u"inventar"_s)) {
        main->oeffne_inventar();
        QPointer<QWidget> w = newest<InventarWindow>(*main);
        activate(w);
        // A plain pointer is enough up to the click or key that opens the box. After that the
        // window is gone and iw must not be used.
        auto* iw = static_cast<InventarWindow*>(w.data());
        // The steps are in place before the action that opens the box, so the box is met however
        // early it appears.
        steps = std::make_unique<BoxSteps>(QList<WhileOpen>{closing(w, answer)});
        if (box == u"inventar bad input"_s) {
            find_child<QLineEdit>(*iw, "entry_ist")->setText(u"3"_s);
            QTest::mouseClick(find_child<QPushButton>(*iw, "btn_add"), Qt::LeftButton);
        } else if (box == u"inventar nothing marked"_s) {
            QTest::mouseClick(find_child<QPushButton>(*iw, "btn_delete"), Qt::LeftButton);
        } else if (box == u"inventar delete"_s) {
            click_row(iw, u"Birne"_s);
            QTest::keyClick(find_child<QTableView>(*iw, "tree"), Qt::Key_Delete);
        } else {
            // With the folder gone, saving the new item Zucker fails, which brings up the box of
            // this row.
            QVERIFY(QDir(folder->data_folder()).removeRecursively());
            find_child<QLineEdit>(*iw, "entry_name")->setText(u"Zucker"_s);
            find_child<QLineEdit>(*iw, "entry_ist")->setText(u"1"_s);
            find_child<QLineEdit>(*iw, "entry_soll")->setText(u"1"_s);
            QTest::keyClick(find_child<QLineEdit>(*iw, "entry_soll"), Qt::Key_Return);
        }
    } else if (box.startsWith(u"verbrauch"_s) || box.startsWith(u"auffuellen"_s)) {
        if (box.startsWith(u"verbrauch"_s))
            main->oeffne_verbrauch();
        else
            main->oeffne_auffuellen();
        // One booking window is open at this point, so the lookup by the common base type finds it
        // for both kinds.
        QPointer<QWidget> w = newest<BookingWindow>(*main);
        activate(w);
        // The refusal row asks for 5 where 1 is in stock. The other amounts match the bookings in
        // the data table: 1 taken or 2 added.
        const QString menge = box == u"verbrauch refusal"_s ? u"5"_s : box.startsWith(u"verbrauch"_s) ? u"1"_s : u"2"_s;
        QList<WhileOpen> list;
        // A query row closes the window at the first box. The others first answer the query with
        // the amount and close the window at the box that follows, so the refusal row runs "answer
        // 5", then "close".
        if (!box.endsWith(u"query"_s))
            list.append(answering(menge));
        list.append(closing(w, QString()));
        steps = std::make_unique<BoxSteps>(list);
        QTest::mouseClick(item_button(static_cast<BookingWindow*>(w.data()), u"Birne"_s), Qt::LeftButton);
    } else {
        main->oeffne_einkaufszettel();
        QPointer<QWidget> w = newest<EinkaufszettelWindow>(*main);
        activate(w);
        auto* ew = static_cast<EinkaufszettelWindow*>(w.data());
        steps = std::make_unique<BoxSteps>(QList<WhileOpen>{closing(w, answer)});
        if (box == u"einkaufszettel missing name"_s) {
            // Nothing was typed before, so the click meets an empty name.
            QTest::mouseClick(find_child<QPushButton>(*ew, "btn_add"), Qt::LeftButton);
        } else {
            viewer = std::make_unique<FakeViewer>(FakeViewer::Command::Missing);
            QTest::mouseClick(find_child<QPushButton>(*ew, "btn_print"), Qt::LeftButton);
        }
    }

    // This also proves that the expected boxes appeared at all. Without it, a row whose box never
    // opened could pass, since its file would be unchanged.
    QTRY_VERIFY(steps->all_done());
    QVERIFY(ui::working_windows(main.get()).isEmpty());
    if (file_after.isEmpty()) {
        QVERIFY(!QFile::exists(folder->db_file()));
    } else {
        QString shown;
        // The first item opens the text with a brace and later ones start with a comma, giving
        // {"Birne":1/2,"Kaffee":3/5} for untouched data. If nothing was loaded, just the closing
        // brace remains and the comparison fails.
        for (const store::Item& item : store::load())
            shown += u"%1\"%2\":%3/%4"_s.arg(shown.isEmpty() ? u"{"_s : u","_s, item.name).arg(item.ist).arg(item.soll);
        QCOMPARE(shown + u'}', QString::fromUtf8(file_after));
    }

    // The program goes on: a new window opens on the data file as it is.
    QVERIFY(QDir().mkpath(folder->data_folder()));
    main->oeffne_inventar();
    InventarWindow* again = newest<InventarWindow>(*main);
    QVERIFY(again);
    // After the failed save there is no file and so no row, not even Zucker. Bookings change
    // amounts but not the number of items, which stays 2.
    QCOMPARE(find_child<QTableView>(*again, "tree")->model()->rowCount(), file_after.isEmpty() ? 0 : 2);
}

void TestBoxes::second_close_during_the_closing_question_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Nein keeps the window") << u"Nein"_s;
    QTest::newRow("Ja closes it") << u"Ja"_s;
}

// The user presses the close button again while the closing question is
// open: the question stays the only one, and its answer decides.
void TestBoxes::second_close_during_the_closing_question()
{
    // This local text hides the helper function answer(), which is why the step below calls it as
    // ::answer.
    QFETCH(QString, answer);
    main->oeffne_einkaufszettel();
    QPointer<EinkaufszettelWindow> w = newest<EinkaufszettelWindow>(*main);
    activate(w);
    // The closing question needs an entry on the list. With an empty list the window closes
    // unasked, which window_closed_under_its_box relies on.
    find_child<QLineEdit>(*w, "entry_extra_name")->setText(u"Brot"_s);
    QTest::keyClick(find_child<QLineEdit>(*w, "entry_extra_name"), Qt::Key_Return);
    QCOMPARE(find_child<QListWidget>(*w, "extra_listbox")->count(), 1);

    // Starts as false so that a step that leaves early at a failed check cannot count as success.
    bool stayed_open = false;
    BoxSteps steps({[&](QWidget* box) {
        QCOMPARE(box->windowTitle(), u"Beenden"_s);
        QVERIFY(!w->close()); // the second press
        // Gives a second question or a deletion time to show up before the state is read.
        QTest::qWait(50);
        // The pointer is tested first because the window might be gone. The box still being the
        // active modal widget shows that no second question lies on top of it.
        stayed_open = w && w->isVisible() && QApplication::activeModalWidget() == box;
        ::answer(box, answer);
    }});
    // close() reports false even in the Ja row: the first press is turned down and the window goes
    // afterwards, once the answer is there.
    QVERIFY(!w->close());
    QTRY_VERIFY(steps.all_done());
    QVERIFY(stayed_open);
    QCOMPARE(steps.titles, QStringList{u"Beenden"_s}); // asked once

    if (answer == u"Ja"_s) {
        // Everything below uses the window, so the Ja row must end here.
        QTRY_VERIFY(w.isNull());
        return;
    }
    QTest::qWait(50);
    QVERIFY(w && w->isVisible());
    QCOMPARE(find_child<QListWidget>(*w, "extra_listbox")->count(), 1);
    QCOMPARE(find_child<QListWidget>(*w, "extra_listbox")->count(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), w.data());
}

void TestBoxes::shopping_list_active_after_its_boxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("closing question, Nein") << u"closing"_s;
    QTest::newRow("export failed") << u"export"_s;
    QTest::newRow("missing name") << u"missing name"_s;
}

// Two of its boxes belong to the main window, which the window system
// activates when they close; the user goes on in the shopping list.
void TestBoxes::shopping_list_active_after_its_boxes()
{
    QFETCH(QString, box);
    main->oeffne_einkaufszettel();
    QPointer<EinkaufszettelWindow> w = newest<EinkaufszettelWindow>(*main);
    activate(w);
    // Present in every row, though the export row is the one that presses the print button.
    FakeViewer viewer(FakeViewer::Command::Missing);
    BoxSteps steps({answering(box == u"closing"_s ? u"Nein"_s : u"OK"_s)});
    if (box == u"closing"_s) {
        find_child<QLineEdit>(*w, "entry_extra_name")->setText(u"Brot"_s);
        QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);
        w->close();
    } else if (box == u"export"_s) {
        QTest::mouseClick(find_child<QPushButton>(*w, "btn_print"), Qt::LeftButton);
    } else {
        QTest::mouseClick(find_child<QPushButton>(*w, "btn_add"), Qt::LeftButton);
    }
    QTRY_VERIFY(steps.all_done());
    QTRY_COMPARE(QApplication::activeWindow(), w.data());
    // The window system may activate another window a little later. The first check waits for the
    // right state, and the plain comparison after the pause catches a window that loses the
    // activation again.
    QTest::qWait(100); // and it stays so
    QCOMPARE(QApplication::activeWindow(), w.data());
}

void TestBoxes::markup_shown_as_typed_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("name");
    QTest::newRow("delete question") << u"delete"_s << u"<Milch>"_s;
    // The ampersand and the quotes would show up changed if the name were escaped as HTML instead
    // of being set as plain text.
    QTest::newRow("integer query") << u"query"_s << u"<i>Milch</i> & <a href=\"x\">Brot</a>"_s;
}

// Item names arrive in the box character for character: nothing swallowed
// as a tag, nothing drawn as a link.
void TestBoxes::markup_shown_as_typed()
{
    QFETCH(QString, where);
    QFETCH(QString, name);
    folder->write_items({{name, 1, 1}});

    QString shown_text;
    Qt::TextFormat format = Qt::AutoText;
    BoxSteps steps({[&](QWidget* box) {
        auto* label = box->findChild<QLabel*>(where == u"query"_s ? u"prompt"_s : u"qt_msgbox_label"_s);
        QVERIFY(label);
        shown_text = label->text();
        format = label->textFormat();
        if (auto* message = qobject_cast<QMessageBox*>(box))
            QCOMPARE(message->textFormat(), Qt::PlainText);
        answer(box, where == u"query"_s ? u"Abbrechen"_s : u"Nein"_s);
    }});
    if (where == u"delete"_s) {
        ask_to_delete(*main, name);
    } else {
        main->oeffne_verbrauch();
        QTest::mouseClick(item_button(newest<BookingWindow>(*main), name), Qt::LeftButton);
    }

    QTRY_VERIFY(steps.all_done());
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(shown_text.contains(u"'"_s + name + u"'"_s), qPrintable(shown_text));
}

void TestBoxes::asked_again_while_its_box_is_open_data()
{
    QTest::addColumn<QString>("again");
    QTest::newRow("second click on the delete button") << u"click"_s;
    QTest::newRow("Delete in the table") << u"Delete"_s;
    QTest::newRow("Return in the form") << u"Return"_s;
    QTest::newRow("second click on a booking button") << u"booking"_s;
}

// A double click, or a key pressed while the window's box is open, comes
// while the first action waits for its answer: one box per window at a time.
void TestBoxes::asked_again_while_its_box_is_open()
{
    QFETCH(QString, again);
    QPointer<QWidget> window;
    std::function<void()> ask;
    if (again == u"booking"_s) {
        main->oeffne_verbrauch();
        BookingWindow* w = newest<BookingWindow>(*main);
        window = w;
        ask = [w] { QTest::mouseClick(item_button(w, u"Kaffee"_s), Qt::LeftButton); };
    } else {
        main->oeffne_inventar();
        InventarWindow* w = newest<InventarWindow>(*main);
        window = w;
        activate(w);
        click_row(w, u"Kaffee"_s);
        // The box does not block the window: the key reaches its control.
        const auto key_in = [](QWidget* target, Qt::Key key) {
            target->setFocus();
            QTest::keyClick(target, key);
        };
        if (again == u"Return"_s)
            ask = [w, key_in] { key_in(find_child<QLineEdit>(*w, "entry_name"), Qt::Key_Return); };
        else if (again == u"Delete"_s)
            ask = [w, key_in] { key_in(find_child<QTableView>(*w, "tree"), Qt::Key_Delete); };
        else
            ask = [w] { QTest::mouseClick(find_child<QPushButton>(*w, "btn_delete"), Qt::LeftButton); };
    }
    activate(window);
    const QString answer_with = again == u"booking"_s ? u"Abbrechen"_s : again == u"Return"_s ? u"OK"_s : u"Nein"_s;
    bool box_in_front = false;
    // From timers of their own: a second box, had one come, runs its loop
    // inside them, and the steps' look at the boxes goes on meanwhile.
    BoxSteps steps({[&](QWidget* box) {
        // While the box is open, the user works in the window again, as a
        // window manager lets the click that comes again make it active;
        // the ask is ignored, and the box comes back to the front.
        QTimer::singleShot(0, [window, ask] {
            if (!window)
                return;
            window->activateWindow();
            static_cast<void>(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 1000));
            ask();
        });
        QTimer::singleShot(150, [box = QPointer<QWidget>(box), answer_with, &box_in_front] {
            box_in_front = box && QApplication::activeWindow() == box;
            answer(box, answer_with);
        });
    }});
    ask();
    QTRY_VERIFY(steps.all_done());
    QTest::qWait(200); // a second box, had one come, is closed and fails the test
    QCOMPARE(steps.titles.size(), 1);
    QVERIFY(window);
    QVERIFY2(box_in_front, "the box stayed behind the window that asked again");
}

// A Windows path too long for a line of its box breaks after a backslash,
// not after its drive letter alone; a copy of the box (Ctrl+C, which only
// Windows's boxes know) has the path whole, as it can be pasted.
void TestBoxes::long_paths_break_after_a_backslash()
{
    const QString path = u"C:\\Users\\annakatharina\\AppData\\Roaming\\Lorvu\\bestand.json.unlesbar-20270103-171831"_s;
    const QString message = u"Die Datendatei war unlesbar und wurde beiseitegelegt:\n"_s + path +
                            u"\n\nDer Bestand beginnt neu mit dieser Änderung."_s;
    QStringList lines;
    QString copied;
    BoxSteps steps({[&](QWidget* box) {
        if (const auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s)) {
            const QStringList paragraphs = label->text().split(u'\n');
            if (paragraphs.size() > 1)
                lines = laid_out(*label, paragraphs[1]);
        }
#ifdef Q_OS_WIN
        QApplication::clipboard()->clear();
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        copied = QApplication::clipboard()->text();
#endif
        answer(box, u"OK"_s);
    }});
    ui::dialogs::warning(main.get(), u"Datendatei unlesbar"_s, message);
    QVERIFY(steps.all_done());
    QVERIFY2(lines.size() > 1, qPrintable(u"the path fits one line, make it longer: "_s + lines.join(u'|')));
    QCOMPARE(lines.join(QString()), path);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines[i].endsWith(u'\\'), qPrintable(u"a line of the path ends inside a name: "_s + lines.join(u'|')));
#ifdef Q_OS_WIN
    QVERIFY2(copied.contains(message), qPrintable(copied));
#endif
}

void TestBoxes::boxes_stay_on_the_screen_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("name");
    QTest::newRow("delete question, 300 letters without a blank") << u"delete"_s << QString(300, u'W');
    QString words;
    for (int i = 0; i < 2000; ++i)
        words += u"Wort%1 "_s.arg(i);
    QTest::newRow("found box, a name of 2000 words") << u"found"_s << words.trimmed();
}

// However long the name, the box lies within the screen's room, its
// buttons too, and the whole text is still there to be read.
void TestBoxes::boxes_stay_on_the_screen()
{
    QFETCH(QString, box);
    QFETCH(QString, name);
    folder->write_items({{name, 1, 1}});
    QRect frame, room;
    QList<QRect> buttons;
    QString shown;
    BoxSteps steps({[&](QWidget* open) {
        room = open->screen()->availableGeometry();
        frame = open->frameGeometry();
        for (const QPushButton* button : open->findChildren<QPushButton*>())
            buttons.append(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
        if (auto* label = open->findChild<QLabel*>(u"qt_msgbox_label"_s))
            shown = label->text().remove(QChar(0x200B));
        answer(open, box == u"delete"_s ? u"Nein"_s : u"OK"_s);
    }});
    if (box == u"delete"_s) {
        ask_to_delete(*main, name);
    } else {
        find_child<QLineEdit>(*main, "suche_entry")->setText(name);
        QTest::mouseClick(find_child<QPushButton>(*main, "suche_button"), Qt::LeftButton);
    }
    QTRY_VERIFY(steps.all_done());
    QVERIFY2(room.contains(frame), qPrintable(u"box %1,%2 %3x%4 in %5x%6"_s.arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(room.width())
                                                  .arg(room.height())));
    QVERIFY(!buttons.isEmpty());
    for (const QRect& button : std::as_const(buttons))
        QVERIFY2(room.contains(button), "a button off the screen");
    QVERIFY2(shown.contains(name), "the name is not whole in the box");
}

// A caption too long for its button keeps the whole name in its tooltip,
// which Qt would show as rich text if the name looked like markup.
void TestBoxes::cut_caption_tool_tip_shows_the_name()
{
    const QString name = u"<b>Sehr</b> lange <a href=\"x\">Bezeichnung</a> für eine Milch"_s;
    folder->write_items({{name, 1, 1}});
    main->oeffne_verbrauch();
    QPushButton* button = item_button(newest<BookingWindow>(*main), name);
    QVERIFY(button);
    const QString tip = button->toolTip();
    QVERIFY2(!tip.isEmpty(), "the caption was not cut");
    // Repeats what Qt does with a tooltip: text that looks like markup is laid out as HTML,
    // anything else is plain. toPlainText() then gives what the user reads, so an escaped name
    // comes back as it was typed, while an unescaped one would lose its tags.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), u"%1\n(1 da)"_s.arg(name));
}

void TestBoxes::box_icons_have_names_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("information") << u"information"_s << u"Information"_s;
    QTest::newRow("warning") << u"warning"_s << u"Warnung"_s;
    QTest::newRow("error") << u"error"_s << u"Fehler"_s;
    QTest::newRow("question") << u"question"_s << u"Frage"_s;
}

// A reader names the icon of a box as what it means.
void TestBoxes::box_icons_have_names()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QString heard;
    BoxSteps steps({[&](QWidget* box) {
        auto* icon = box->findChild<QLabel*>(u"qt_msgboxex_icon_label"_s);
        QAccessibleInterface* spoken = icon ? QAccessible::queryAccessibleInterface(icon) : nullptr;
        // The text for a missing icon appears in the failed comparison, which tells a box without
        // an icon from an icon without a name.
        heard = spoken ? spoken->text(QAccessible::Name) : u"(no icon)"_s;
        answer(box, kind == u"question"_s ? u"Nein"_s : u"OK"_s);
    }});
    const QString title = u"Titel"_s, text = u"Text"_s;
    if (kind == u"information"_s)
        ui::dialogs::information(main.get(), title, text);
    else if (kind == u"warning"_s)
        ui::dialogs::warning(main.get(), title, text);
    else if (kind == u"error"_s)
        ui::dialogs::error(main.get(), title, text);
    else
        ui::dialogs::question(main.get(), title, text);
    QTRY_VERIFY(steps.all_done());
    QCOMPARE(heard, name);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
