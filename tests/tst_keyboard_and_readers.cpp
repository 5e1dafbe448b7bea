/*
 * Drives the application's windows with synthetic key presses and reads them back through Qt's
 * accessibility interfaces, to check keyboard use and what a screen reader gets. Where a test has
 * a data table, a row usually names a window kind; Opened builds that window over a fresh data
 * folder, and the test then looks up controls, sends keys or queries texts. Tests about events
 * create a Listening, whose handler appends to the shared list heard; they clear it before the key
 * press they examine. Modal dialogs block their caller, so whatever answers them is set up before
 * the call that opens them.
 */
#include "app/main_window.h"
#include "platform/qt_version.h"
#include "support/dialog_script.h"
#include "support/find_child.h"
#include "support/real_boxes.h"
#include "support/test_folder.h"
#include "support/user_input.h"
#include "ui/dialogs.h"
#include "ui/integer_query.h"
#include "ui/theme.h"
#include "ui/working_window.h"
#include "windows/auffuellen_window.h"
#include "windows/einkaufszettel_window.h"
#include "windows/inventar_window.h"
#include "windows/verbrauch_window.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

enum class Window { Main, Inventar, Einkaufszettel, Verbrauch, Auffuellen };

// A data folder with the items, a main window, and one window of the kind,
// opened from it.
struct Opened {
    // The items are written after the member main has been built but before the window under test,
    // which therefore finds them in the folder when it is constructed. For Main a second
    // MainWindow is made, and the member main stays in the background.
    Opened(Window which, const QList<store::Item>& items)
    {
        folder.write_items(items);
        switch (which) {
        case Window::Main:
            window = std::make_unique<MainWindow>();
            break;
        case Window::Inventar:
            window = std::make_unique<InventarWindow>(&main);
            break;
        case Window::Einkaufszettel:
            window = std::make_unique<EinkaufszettelWindow>(&main);
            break;
        case Window::Verbrauch:
            window = std::make_unique<VerbrauchWindow>(&main);
            break;
        case Window::Auffuellen:
            window = std::make_unique<AuffuellenWindow>(&main);
            break;
        }
    }

    // The order of these members matters. The folder exists before any window is built, and
    // destruction runs backwards: the window first, then the main window whose address it was
    // given, then the folder.
    TestFolder folder;
    MainWindow main;
    std::unique_ptr<QWidget> window;
};

// A control as the tests name it: its object name, or for an item button
// the first line of its caption.
QString label_of(const QWidget* w)
{
    // A null widget gets a label of its own instead of being dereferenced.
    if (!w)
        return u"(none)"_s;
    if (!w->objectName().isEmpty())
        return w->objectName();
    // A caption of several lines yields the part before its first line break, so "Apfel" followed
    // by a stock line becomes "Apfel"; a caption without a break is returned whole.
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return button->text().section(u'\n', 0, 0);
    return QString::fromLatin1(w->metaObject()->className());
}

// An object name takes precedence over a caption. Item buttons are matched only while visible, so
// the window must be shown before an item is looked up; null means that neither search found
// anything.
QWidget* control(QWidget* window, const QString& label)
{
    if (auto* named = window->findChild<QWidget*>(label))
        return named;
    for (auto* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible() && label_of(button) == label)
            return button;
    }
    return nullptr;
}

// Key presses and focus checks depend on the window being active. Failing to become active leaves
// just a warning here, and the test goes on to its own checks.
void show_active(QWidget* w)
{
    w->show();
    make_active(w);
    if (!QTest::qWaitForWindowActive(w))
        qWarning("window not active");
}

// The controls that Tab visits from the focused one until it comes back.
QList<QWidget*> walk(QWidget* window, Qt::Key key)
{
    QList<QWidget*> chain;
    QWidget* start = QApplication::focusWidget();
    chain.append(start);
    // The limit ends a walk that has run into a cycle without the starting control. With the start
    // included, the list then holds 51 entries and fails the comparison.
    for (int i = 0; i < 50; ++i) {
        // Each press goes to whichever control has the focus now, not to the start. Backtab is
        // sent together with Shift, as a keyboard sends it.
        QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* now = QApplication::focusWidget();
        // Coming back to the start ends the walk without listing the start twice. Lost focus, or
        // focus in another window, also ends it, so callers that care must check where the focus
        // is afterwards.
        if (now == start || !now || now->window() != window)
            break;
        chain.append(now);
    }
    return chain;
}

// A widget without an interface yields a marker text, so the comparison fails with something
// readable instead of dereferencing null.
QString accessible(QWidget* w, QAccessible::Text which)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(which) : u"(no interface)"_s;
}

// What a screen reader is told while a test runs: each event, and the
// name and description of what it is about, as they were at the time.
struct Heard {
    QAccessible::Event type;
    // Meant for comparing with a known widget, not for dereferencing: nothing here keeps the
    // object alive until the list is read.
    QObject* object;
    QString name;
    QString description;
    QString announced; // what an announcement says
};

// Shared at file level because Qt's update handler is a plain function pointer and has no argument
// through which a test could pass its own list.
QList<Heard> heard;

void hear(QAccessibleEvent* event)
{
    // An event may have no interface, in which case name and description stay empty. The texts are
    // copied now because the control can change them before the test looks.
    QAccessibleInterface* about = event->accessibleInterface();
    QString announced;
#if LORVU_QT_HAS_ANNOUNCEMENT
    // An announcement carries its words in the event itself, not in the name of the object it is
    // about, so they need a field of their own.
    if (event->type() == QAccessible::Announcement)
        announced = static_cast<QAccessibleAnnouncementEvent*>(event)->message();
#endif
    heard.append({event->type(), event->object(), about ? about->text(QAccessible::Name) : QString(),
                  about ? about->text(QAccessible::Description) : QString(), announced});
}

// Listens as a screen reader does, from construction to destruction: Qt
// sends its events only while an assistive technology has switched the
// platform's accessibility on.
struct Listening {
    Listening()
    {
        // Events left over from an earlier test are dropped before new ones can arrive. Since the
        // list is shared, two Listening objects must not overlap.
        heard.clear();
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        previous = QAccessible::installUpdateHandler(hear);
    }
    ~Listening()
    {
        // The earlier handler goes back in before accessibility is switched off, so nothing
        // reaches hear once the object is gone.
        QAccessible::installUpdateHandler(previous);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    }
    QAccessible::UpdateHandler previous = nullptr;
};

} // namespace

// Test tables pass their values through Qt's meta-type system, as addColumn<Window> and QFETCH do
// here. The macro specialises a Qt template and so must stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Window)

class TestKeyboardAndReaders : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so all windows are built with the theme
    // already applied.
    void initTestCase() { ui::apply_theme(*qApp); }

    // Qt Test pairs slots by name: the one ending in _data fills the table for the slot without
    // that ending. Rename both together, or the test loses its rows.
    void tab_chain_data();
    void tab_chain();
    void query_tab_chain();
    void accessible_texts_data();
    void accessible_texts();
    void booking_button_names_data();
    void booking_button_names();
    void key_on_focused_button_data();
    void key_on_focused_button();
    void refusal_is_announced_data();
    void refusal_is_announced();
    void row_values_heard_at_each_cell();
    void box_text_read_as_the_box_data();
    void box_text_read_as_the_box();
    void windows_are_windows_data();
    void windows_are_windows();
};

// The first label of a chain is where the walk starts; the rest follow in the order Tab must reach
// them. The "redrawn" rows expect the same chain after a booking.
void TestKeyboardAndReaders::tab_chain_data()
{
    QTest::addColumn<Window>("which");
    QTest::addColumn<bool>("after_booking");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("main window") << Window::Main << false
                                 << QStringList{u"inventar_button"_s,       u"verbrauch_button"_s, u"einkauf_button"_s,
                                                u"einkaufszettel_button"_s, u"import_button"_s,    u"suche_entry"_s,
                                                u"suche_button"_s};
    QTest::newRow("inventory") << Window::Inventar << false
                               << QStringList{u"entry_name"_s, u"entry_ist"_s, u"entry_soll"_s,
                                              u"btn_add"_s,    u"tree"_s,      u"btn_delete"_s};
    QTest::newRow("shopping list") << Window::Einkaufszettel << false
                                   << QStringList{u"tree"_s,    u"entry_extra_name"_s, u"entry_extra_menge"_s,
                                                  u"btn_add"_s, u"extra_listbox"_s,    u"btn_print"_s};
    // Alphabetical, although the test writes the items as Zucker, Milch, Birne, Apfel. A grid in
    // stored order would fail.
    const QStringList grid{u"Apfel"_s, u"Birne"_s, u"Milch"_s, u"Zucker"_s};
    QTest::newRow("consumption") << Window::Verbrauch << false << grid;
    QTest::newRow("refill") << Window::Auffuellen << false << grid;
    QTest::newRow("consumption, redrawn") << Window::Verbrauch << true << grid;
    QTest::newRow("refill, redrawn") << Window::Auffuellen << true << grid;
}

// Tab visits every control once, in reading order, and Shift+Tab the same
// controls backwards.
void TestKeyboardAndReaders::tab_chain()
{
    QFETCH(Window, which);
    QFETCH(bool, after_booking);
    QFETCH(QStringList, chain);

    Opened opened(which, {{u"Zucker"_s, 0, 1}, {u"Milch"_s, 3, 5}, {u"Birne"_s, 1, 1}, {u"Apfel"_s, 2, 4}});
    QWidget* w = opened.window.get();
    show_active(w);
    if (after_booking) {
        // The answer must be queued before the click, because the click does not return until the
        // dialogs it opens are closed.
        DialogScript script;
        script.number(1);
        // The cast is unchecked. It holds because the table sets after_booking just for the
        // consumption and refill windows.
        auto* booking = static_cast<BookingWindow*>(w);
        booking->item_buttons().at(2)->click();
        // Carries out pending deleteLater calls at once, so that widgets discarded by the booking
        // cannot turn up in the lookup or the walk below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Expects the query and one further dialog; a booking that stopped at the query would show
        // fewer.
        QCOMPARE(script.shown.size(), 2);
    }

    QWidget* first = control(w, chain.first());
    QVERIFY(first);
    first->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), first);

    const QList<QWidget*> forward = walk(w, Qt::Key_Tab);
    QStringList names;
    for (const QWidget* c : forward)
        names << label_of(c);
    QCOMPARE(names, chain);
    // Shows that the walk ended by coming full circle, not by losing the focus or reaching the
    // limit. The backward walk below also relies on starting here.
    QCOMPARE(QApplication::focusWidget(), first);

    // Reading order: each control stands below the one before it, or beside
    // it to the right.
    for (qsizetype i = 1; i < forward.size(); ++i) {
        // Controls may sit in different parents, so their positions are mapped to the window
        // before being compared.
        const QRect a(forward[i - 1]->mapTo(w, QPoint()), forward[i - 1]->size());
        const QRect b(forward[i]->mapTo(w, QPoint()), forward[i]->size());
        // QRect's bottom is top + height - 1. A control at (10, 10) sized 100 x 30 has bottom 39
        // and right 109: one at (120, 10) overlaps it in height and starts past 109, so it is to
        // the right, while one at (10, 50) is below.
        const bool below = b.top() >= a.bottom();
        const bool right = b.top() < a.bottom() && a.top() < b.bottom() && b.left() >= a.right();
        QVERIFY2(below || right, qPrintable(names[i - 1] + u" -> "_s + names[i]));
    }

    QStringList backward;
    for (const QWidget* c : walk(w, Qt::Key_Backtab))
        backward.prepend(label_of(c));
    // Walking back gives Apfel, Zucker, Milch, Birne; prepending turns that into Birne, Milch,
    // Zucker, Apfel. Moving the last entry to the front restores Apfel, Birne, Milch, Zucker,
    // which can be compared with the forward chain.
    backward.prepend(backward.takeLast());
    QCOMPARE(backward, chain);
}

// The integer query: the entry, then its two buttons.
void TestKeyboardAndReaders::query_tab_chain()
{
    QWidget owner;
    show_active(&owner);
    QStringList names;
    QString entry_name;
    // ask() blocks in its own event loop, so the checks run from a timer that fires inside that
    // loop. They only collect results here, and the comparisons follow once ask() has returned.
    QTimer::singleShot(0, &owner, [&] {
        auto* query = qobject_cast<ui::IntegerQuery*>(QApplication::activeModalWidget());
        if (!query)
            return;
        auto* entry = query->findChild<QLineEdit*>(u"entry"_s);
        // The focus arrives once the query is active.
        if (QTest::qWaitFor([entry] { return entry->hasFocus(); })) {
            entry_name = accessible(entry, QAccessible::Name);
            for (QWidget* c : walk(query, Qt::Key_Tab)) {
                const auto* button = qobject_cast<QPushButton*>(c);
                names << (button ? button->text() : c->objectName());
            }
        }
        // Reached even when the focus never arrived; without it ask() would not return. In that
        // case names stays empty and the size check below fails.
        query->reject();
    });
    ui::IntegerQuery::ask(&owner, u"Verbrauch"_s, u"Menge für 'Milch' eingeben:"_s, 1, 1);
    // The entry must come first, but the order of the two buttons is left open.
    QCOMPARE(names.size(), 3);
    QCOMPARE(names.first(), u"entry"_s);
    QVERIFY(names.contains(u"OK"_s));
    QVERIFY(names.contains(u"Abbrechen"_s));
    // The prompt passed to ask() ends with a colon; the entry's name is expected without it.
    QCOMPARE(entry_name, u"Menge für 'Milch' eingeben"_s);
}

void TestKeyboardAndReaders::accessible_texts_data()
{
    QTest::addColumn<Window>("which");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    // Expected at two places, the table and the delete button, since the tip concerns both.
    const QString hint = u"Tipp: Markieren und 'Entf'-Taste drücken zum Löschen"_s;
    QTest::newRow("search entry") << Window::Main << u"suche_entry"_s << u"Inventar durchsuchen"_s << QString();
    QTest::newRow("menu button") << Window::Main << u"einkauf_button"_s << u"Auffüllen"_s << QString();
    QTest::newRow("name entry") << Window::Inventar << u"entry_name"_s << u"Name"_s << QString();
    QTest::newRow("ist entry") << Window::Inventar << u"entry_ist"_s << u"Ist"_s << QString();
    QTest::newRow("soll entry") << Window::Inventar << u"entry_soll"_s << u"Soll"_s << QString();
    QTest::newRow("inventory table") << Window::Inventar << u"tree"_s << u"Inventar"_s << hint;
    QTest::newRow("delete button") << Window::Inventar << u"btn_delete"_s << u"Markierten Eintrag löschen"_s << hint;
    QTest::newRow("shortfall table") << Window::Einkaufszettel << u"tree"_s << u"Fehlmengen aus Bestand"_s << QString();
    QTest::newRow("extra name") << Window::Einkaufszettel << u"entry_extra_name"_s << u"Name"_s
                                << u"Zusätzliche Artikel"_s;
    QTest::newRow("extra quantity") << Window::Einkaufszettel << u"entry_extra_menge"_s << u"Menge"_s
                                    << u"Zusätzliche Artikel"_s;
    QTest::newRow("plus button") << Window::Einkaufszettel << u"btn_add"_s << u"Artikel hinzufügen"_s << QString();
    QTest::newRow("extra list") << Window::Einkaufszettel << u"extra_listbox"_s << u"Zusätzliche Artikel"_s
                                << QString();
    QTest::newRow("print button") << Window::Einkaufszettel << u"btn_print"_s << u"Liste erstellen & Öffnen (Drucken)"_s
                                  << QString();
    // Here the name belongs to the container around the item buttons, not to a control that takes
    // the focus.
    QTest::newRow("consumption grid") << Window::Verbrauch << u"button_container"_s << u"Was wurde verbraucht?"_s
                                      << QString();
    QTest::newRow("refill grid") << Window::Auffuellen << u"button_container"_s << u"Welchen Gegenstand auffüllen?"_s
                                 << QString();
}

// What a screen reader says for a control: what a sighted user reads at it.
void TestKeyboardAndReaders::accessible_texts()
{
    QFETCH(Window, which);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);

    Opened opened(which, {{u"Milch"_s, 3, 5}});
    opened.window->show();
    // The fetched column named control hides the helper function of that name, so the lookup goes
    // by object name alone.
    QWidget* c = opened.window->findChild<QWidget*>(control);
    QVERIFY(c);
    QCOMPARE(accessible(c, QAccessible::Name), name);
    QCOMPARE(accessible(c, QAccessible::Description), description);
}

void TestKeyboardAndReaders::booking_button_names_data()
{
    QTest::addColumn<bool>("refill");
    QTest::addColumn<QString>("item");
    QTest::addColumn<qint64>("ist");
    QTest::addColumn<QString>("name");
    QTest::newRow("consumption") << false << u"Milch"_s << qint64(3) << u"Milch (3 da)"_s;
    // A negative stock must be read with its sign.
    QTest::newRow("refill") << true << u"Milch"_s << qint64(-2) << u"Milch (Ist: -2 / Soll: 5)"_s;
    // The caption on the button is cut; the reader says all of it.
    const QString long_name = u"Bio-Vollmilch aus dem Allgäu, 3,8 % Fett"_s;
    QTest::newRow("long name") << false << long_name << qint64(3) << long_name + u" (3 da)"_s;
    // The largest qint64 value, which must come through digit for digit, without rounding or
    // overflow.
    QTest::newRow("huge stock") << true << u"Reis"_s << qint64(9223372036854775807)
                                << u"Reis (Ist: 9223372036854775807 / Soll: 5)"_s;
    // Qt takes a single ampersand in a button's text as a shortcut marker, so this row checks that
    // the spoken name keeps it.
    QTest::newRow("ampersand") << false << u"Salz & Pfeffer"_s << qint64(1) << u"Salz & Pfeffer (1 da)"_s;
}

// A booking button names its item and the stock, and says what it is for.
void TestKeyboardAndReaders::booking_button_names()
{
    QFETCH(bool, refill);
    QFETCH(QString, item);
    QFETCH(qint64, ist);
    QFETCH(QString, name);

    Opened opened(refill ? Window::Auffuellen : Window::Verbrauch, {{item, ist, 5}});
    opened.window->show();
    const QList<QPushButton*> buttons = static_cast<BookingWindow*>(opened.window.get())->item_buttons();
    // Guards the index below: with one item written, exactly one button must exist.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(accessible(buttons[0], QAccessible::Name), name);
    QCOMPARE(accessible(buttons[0], QAccessible::Description),
             refill ? u"Welchen Gegenstand auffüllen?"_s : u"Was wurde verbraucht?"_s);
}

void TestKeyboardAndReaders::key_on_focused_button_data()
{
    QTest::addColumn<Window>("which");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    // Held as int because the column is declared as int; a Qt::Key streamed directly would not
    // match its type.
    const int space = Qt::Key_Space;
    const int ret = Qt::Key_Return;
    const int enter = Qt::Key_Enter;
    QTest::newRow("menu button, Space") << Window::Main << u"einkaufszettel_button"_s << space
                                        << u"EinkaufszettelWindow"_s;
    QTest::newRow("search, Space") << Window::Main << u"suche_button"_s << space << u"Nicht gefunden"_s;
    QTest::newRow("add, Space") << Window::Inventar << u"btn_add"_s << space << u"Fehler"_s;
    QTest::newRow("delete, Space") << Window::Inventar << u"btn_delete"_s << space << u"Nichts markiert"_s;
    // Return belongs to adding, wherever the focus is in this window.
    QTest::newRow("delete, Return") << Window::Inventar << u"btn_delete"_s << ret << u"Fehler"_s;
    QTest::newRow("plus, Space") << Window::Einkaufszettel << u"btn_add"_s << space << u"Fehler"_s;
    QTest::newRow("plus, Return") << Window::Einkaufszettel << u"btn_add"_s << ret << u"Fehler"_s;
    QTest::newRow("plus, Enter") << Window::Einkaufszettel << u"btn_add"_s << enter << u"Fehler"_s;
    QTest::newRow("item, Space") << Window::Verbrauch << u"Milch"_s << space << u"Verbrauch"_s;
    QTest::newRow("item, Return") << Window::Verbrauch << u"Milch"_s << ret << u"Verbrauch"_s;
    QTest::newRow("item, Enter") << Window::Auffuellen << u"Milch"_s << enter << u"Auffüllen"_s;
}

// Space presses the focused button, and so does Return where the window
// gives Return no other meaning. "shown" is the first dialog's title, or
// the class of the window that opened.
void TestKeyboardAndReaders::key_on_focused_button()
{
    QFETCH(Window, which);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, shown);

    Opened opened(which, {{u"Milch"_s, 3, 5}});
    QWidget* w = opened.window.get();
    show_active(w);
    // Milch is the sole item in stock, so searching for Tee leads to the "Nicht gefunden" dialog.
    if (which == Window::Main)
        find_child<QLineEdit>(*w, "suche_entry")->setText(u"Tee"_s);
    if (which == Window::Einkaufszettel)
        find_child<QLineEdit>(*w, "entry_extra_name")->setText(u"Tee"_s);
    auto* target = qobject_cast<QPushButton*>(control(w, button));
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());
    // With a name given but the quantity emptied, adding is refused with "Fehler", the title these
    // rows expect.
    if (which == Window::Einkaufszettel)
        find_child<QLineEdit>(*w, "entry_extra_menge")->clear();

    DialogScript script;
    // Queued before the key press, since a dialog opened by the key would otherwise block the
    // test.
    script.cancel();
    // Key_Enter is the key on the numeric keypad and carries the keypad modifier; Return and Space
    // carry none.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The ending tells the two kinds of row apart: "EinkaufszettelWindow" is looked for among the
    // working windows by object name, while "Fehler" is compared with a dialog title.
    if (shown.endsWith(u"Window"_s)) {
        QWidget* new_window = nullptr;
        for (QWidget* window : ui::working_windows(w)) {
            if (window->objectName() == shown)
                new_window = window;
        }
        QVERIFY(new_window);
        QVERIFY(script.shown.isEmpty());
    } else {
        QVERIFY(!script.shown.isEmpty());
        QCOMPARE(script.shown.first().title, shown);
    }
}

void TestKeyboardAndReaders::refusal_is_announced_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("not a number") << u"zwei"_s << u"Bitte eine ganze Zahl eingeben."_s;
    // 0 is a whole number, so it passes the first check and fails on the lower bound of 1.
    QTest::newRow("below the bound") << u"0"_s << u"Die Zahl muss mindestens 1 sein."_s;
}

// A refusal reaches a screen reader as an announcement (an alert before Qt
// 6.8, whose source's name is read) and as the description of the entry,
// which keeps the focus; pressed again, it is heard again, and typing takes
// it back.
void TestKeyboardAndReaders::refusal_is_announced()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);

    Listening listening;
    // Shown directly rather than through ask(), so the test keeps control and can press keys step
    // by step.
    ui::IntegerQuery query(nullptr, u"Verbrauch"_s, u"Menge für 'Milch' eingeben:"_s, 1, 1);
    show_active(&query);
    auto* entry = query.findChild<QLineEdit*>(u"entry"_s);
    QTRY_VERIFY(entry->hasFocus());
    // Typing then replaces whatever the entry already holds instead of adding to it.
    entry->selectAll();
    QTest::keyClicks(entry, typed);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Without this, the second attempt could find the announcement made by the first.
        heard.clear();
        QTest::keyClick(entry, Qt::Key_Return);
        QVERIFY(query.isVisible());
        QCOMPARE(QApplication::focusWidget(), entry);
        QCOMPARE(accessible(entry, QAccessible::Description), refusal);
#if LORVU_QT_HAS_ANNOUNCEMENT
        const auto announcement = std::find_if(heard.cbegin(), heard.cend(),
                                               [](const Heard& h) { return h.type == QAccessible::Announcement; });
        QVERIFY2(announcement != heard.cend(), qPrintable(u"attempt %1: no announcement"_s.arg(attempt)));
        QCOMPARE(announcement->announced, refusal);
#else
        const auto alert =
            std::find_if(heard.cbegin(), heard.cend(), [](const Heard& h) { return h.type == QAccessible::Alert; });
        QVERIFY2(alert != heard.cend(), qPrintable(u"attempt %1: no alert"_s.arg(attempt)));
        QCOMPARE(alert->name, refusal);
#endif
        // Checked on the first attempt alone: on the second the description already holds the
        // refusal, so no change has to be reported.
        if (attempt == 1) {
            QVERIFY(std::any_of(heard.cbegin(), heard.cend(), [entry, &refusal](const Heard& h) {
                return h.type == QAccessible::DescriptionChanged && h.object == entry && h.description == refusal;
            }));
        }
    }
    // What Backspace leaves of "zwei" or "0" is still no valid number, yet the description must be
    // empty: editing withdraws the refusal, not a correct value.
    QTest::keyClick(entry, Qt::Key_Backspace);
    QCOMPARE(accessible(entry, QAccessible::Description), QString());
    query.reject();
}

// Moving through the inventory table by keyboard, a reader is told at each
// cell its value and the row's other two, with their headings; Right and
// Left go from cell to cell.
void TestKeyboardAndReaders::row_values_heard_at_each_cell()
{
    Opened opened(Window::Inventar, {{u"Milch"_s, 3, 5}, {u"Äpfel"_s, -7, 7}});
    show_active(opened.window.get());
    auto* table = opened.window->findChild<QAbstractItemView*>(u"tree"_s);
    QVERIFY(table);
    table->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(table->hasFocus());

    // The focus came to the first row's first cell.
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(table)->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), u"Milch"_s);
    QCOMPARE(focused->text(QAccessible::Description), u"Ist-Bestand: 3, Soll-Bestand: 5"_s);

    Listening listening;
    // Each step starts where the last one ended. From row 0, column 0 the keys lead to columns 1
    // and 2, down to row 1, column 2, and back to column 1. The values -7 and 7 differ in sign, so
    // mixing up the two columns shows.
    const struct {
        Qt::Key key;
        QString name;
        QString description;
    } steps[] = {
        {Qt::Key_Right, u"3"_s, u"Gegenstand: Milch, Soll-Bestand: 5"_s},
        {Qt::Key_Right, u"5"_s, u"Gegenstand: Milch, Ist-Bestand: 3"_s},
        {Qt::Key_Down, u"7"_s, u"Gegenstand: Äpfel, Ist-Bestand: -7"_s},
        {Qt::Key_Left, u"-7"_s, u"Gegenstand: Äpfel, Soll-Bestand: 7"_s},
    };
    for (const auto& step : steps) {
        heard.clear();
        QTest::keyClick(table, step.key);
        // Searched from the end, so that the last focus event counts if one key press causes
        // several.
        const auto focus =
            std::find_if(heard.crbegin(), heard.crend(), [](const Heard& h) { return h.type == QAccessible::Focus; });
        QVERIFY2(focus != heard.crend(), qPrintable(u"no focus event for "_s + step.name));
        QCOMPARE(focus->name, step.name);
        QCOMPARE(focus->description, step.description);
    }

    // The table's cells themselves, for a reader that walks the table.
    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(table)->tableInterface();
    QVERIFY(cells);
    // Three columns are confirmed before the loop below dereferences a cell in each.
    QCOMPARE(cells->columnCount(), 3);
    const QStringList aepfel{u"Äpfel"_s, u"-7"_s, u"7"_s};
    for (int column = 0; column < 3; ++column)
        QCOMPARE(cells->cellAt(1, column)->text(QAccessible::Name), aepfel[column]);
}

void TestKeyboardAndReaders::windows_are_windows_data()
{
    QTest::addColumn<Window>("which");
    QTest::newRow("main window") << Window::Main;
    QTest::newRow("inventory") << Window::Inventar;
    QTest::newRow("shopping list") << Window::Einkaufszettel;
    QTest::newRow("consumption") << Window::Verbrauch;
    QTest::newRow("refill") << Window::Auffuellen;
}

// A reader is told that a window is a window (not the inside of one), with
// its title.
void TestKeyboardAndReaders::windows_are_windows()
{
    QFETCH(Window, which);
    Opened opened(which, {{u"Milch"_s, 3, 5}});
    show_active(opened.window.get());
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(opened.window.get());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), opened.window->windowTitle());
    // Inside, nothing changes: the children are there as before.
    QVERIFY(window->childCount() > 0);
    // Holds because show_active() has activated the window; merely showing it would not be enough
    // to rely on.
    QVERIFY(window->state().active);
}

void TestKeyboardAndReaders::box_text_read_as_the_box_data()
{
    QTest::addColumn<bool>("question");
    QTest::addColumn<QString>("text");
    QTest::newRow("information") << false << u"Der Gegenstand 'Kaffee' ist nicht im Inventar hinterlegt."_s;
    QTest::newRow("question") << true << u"Soll 'Kaffee' wirklich gelöscht werden?"_s;
}

// A reader finds a box's text in the box itself, as its value (Qt 6.5 and
// later; Narrator reads nothing else of it), or before that in the box's
// label, where AT-SPI readers look.
void TestKeyboardAndReaders::box_text_read_as_the_box()
{
    QFETCH(bool, question);
    QFETCH(QString, text);
    QWidget owner;
    show_active(&owner);
    // Filled in while the box is open and compared after it has closed. NoRole remains if the box
    // has no interface.
    QAccessible::Role role = QAccessible::NoRole;
    QString value;
    QStringList labels;
    // Must exist before the box is opened, because the call that opens it returns only after the
    // step has answered it.
    BoxSteps steps({[&](QWidget* box) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(box);
        if (read) {
            role = read->role();
            value = read->text(QAccessible::Value);
        }
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            // The query function takes a non-const object, hence the cast; the label itself is not
            // changed.
            if (QAccessibleInterface* part = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label)))
                labels.append(part->text(QAccessible::Name));
        }
        // "Nein" makes question() return false, as the check below expects; an information box is
        // closed with "OK".
        answer(box, question ? u"Nein"_s : u"OK"_s);
    }});
    if (question)
        QVERIFY(!ui::dialogs::question(&owner, u"Löschen bestätigen"_s, text));
    else
        ui::dialogs::information(&owner, u"Gefunden"_s, text);
    // Confirms that the step really ran; otherwise the values compared below would be the initial
    // ones.
    QVERIFY(steps.all_done());
#if LORVU_QT_READS_MESSAGE_BOX_TEXT
    QCOMPARE(role, QAccessible::AlertMessage);
    QCOMPARE(value, text);
#else
    // The box may contain other labels, so it is enough that one of them carries the text.
    QVERIFY2(labels.contains(text), qPrintable(labels.join(u" | ")));
#endif
}

// Generates main() with a QApplication and runs the slots. The moc output is included after it
// because the Q_OBJECT class is defined in this source file, and its meta-object code needs that
// definition.
QTEST_MAIN(TestKeyboardAndReaders)
#include "tst_keyboard_and_readers.moc"
