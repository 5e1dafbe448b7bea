// On a real window system with a window manager (scripts give it a virtual
// display of its own): where working windows open, and that a box asked for
// by a working window comes up in front of it with the focus.
#include "app/main_window.h"
#include "support/find_child.h"
#include "support/open_kind.h"
#include "support/real_boxes.h"
#include "support/test_folder.h"
#include "support/under_wine.h"
#include "support/x_desktop.h"
#include "ui/theme.h"
#include "ui/working_window.h"
#include "windows/auffuellen_window.h"
#include "windows/einkaufszettel_window.h"
#include "windows/inventar_window.h"
#include "windows/verbrauch_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The display, its window manager and xdotool are other processes, slow
// when the machine is busy.
constexpr int WAIT_MS = 20000;

// The window system's own figure: a widget's may lag behind it.
QRect frame_of(const QWidget* window)
{
    return window->windowHandle()->frameGeometry();
}

// The window manager frames a window some time after it is mapped.
bool framed(const QWidget* window)
{
    return QTest::qWaitFor(
        [window] {
            const QRect frame = frame_of(window);
            return frame.height() > window->height() && frame.contains(window->geometry()); // a title bar at least
        },
        WAIT_MS);
}

bool active(const QWidget* window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, WAIT_MS);
}

QString where(const QRect& r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestWindowSystem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void placement_data();
    void placement();
    void kinds_cascade();
    void box_in_front_data();
    void box_in_front();

private:
    QWidget* open(const QString& kind);

    std::unique_ptr<TestFolder> folder;
    std::unique_ptr<MainWindow> main;
};

void TestWindowSystem::initTestCase()
{
    ui::apply_theme(*qApp);
}

void TestWindowSystem::init()
{
    folder = std::make_unique<TestFolder>();
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Kaffee"_s, 3, 5}});
    main = std::make_unique<MainWindow>();
    // In the middle of the screen, so that no window needs to be pushed
    // back onto it.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    main->move(room.center() - QPoint(150, 250));
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get(), WAIT_MS));
    QVERIFY2(framed(main.get()), qPrintable(u"the window manager gave the main window no frame: %1 in %2"_s.arg(
                                     where(main->geometry()), where(frame_of(main.get())))));
}

void TestWindowSystem::cleanup()
{
    main.reset();
    folder.reset();
}

QWidget* TestWindowSystem::open(const QString& kind)
{
    QWidget* window = open_kind(*main, kind);
    if (!QTest::qWaitForWindowExposed(window, WAIT_MS) || !framed(window)) {
        qWarning("%s not shown with a frame: %s in %s", qPrintable(kind), qPrintable(where(window->geometry())),
                 qPrintable(where(frame_of(window))));
        return nullptr;
    }
    return window;
}

void TestWindowSystem::placement_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("Inventar") << u"Inventar"_s;
    QTest::newRow("Verbrauch") << u"Verbrauch"_s;
    QTest::newRow("Auffüllen") << u"Auffüllen"_s;
    QTest::newRow("Einkaufszettel") << u"Einkaufszettel"_s;
}

// The first window of a kind opens with its frame centred over the main
// window's; a second of the same kind steps aside, so that both are seen,
// and stays on the screen. A window of another kind is centred again.
void TestWindowSystem::placement()
{
    QFETCH(QString, kind);
    const QPoint centre = frame_of(main.get()).center();
    const QRect room = main->screen()->availableGeometry();
    const auto centred = [centre](const QRect& frame) {
        return std::abs(frame.center().x() - centre.x()) <= 2 && std::abs(frame.center().y() - centre.y()) <= 2;
    };
    // The window manager may move a window once more after framing it:
    // each frame is taken once it is where it belongs, or as it is after a while.
    const auto settled = [](const QWidget* window, const std::function<bool(const QRect&)>& placed) {
        QRect frame;
        // Whether it got there is for the caller to judge from the frame.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                frame = frame_of(window);
                return placed(frame);
            },
            WAIT_MS / 4));
        return frame;
    };

    QWidget* first = open(kind);
    QVERIFY(first);
    const QRect f = settled(first, centred);
    QVERIFY2(centred(f),
             qPrintable(u"frame %1, main window's centre %2,%3"_s.arg(where(f)).arg(centre.x()).arg(centre.y())));

    QWidget* second = open(kind);
    QVERIFY(second);
    const auto stepped_aside = [&f](const QRect& frame) { return frame.x() - f.x() >= 10 && frame.y() - f.y() >= 10; };
    const QRect s = settled(second, stepped_aside);
    QVERIFY2(stepped_aside(s), qPrintable(u"first %1, second %2"_s.arg(where(f), where(s))));
    QVERIFY2(room.contains(s), qPrintable(u"second %1, screen %2"_s.arg(where(s), where(room))));

    QWidget* other = open(kind == u"Inventar"_s ? u"Einkaufszettel"_s : u"Inventar"_s);
    QVERIFY(other);
    const QRect o = settled(other, centred);
    QVERIFY2(centred(o), qPrintable(u"frame %1"_s.arg(where(o))));
}

// Three kinds of one size: each steps aside from the one before it, so
// that none lies exactly over another.
void TestWindowSystem::kinds_cascade()
{
    QRect before;
    for (const QString& kind : {u"Verbrauch"_s, u"Auffüllen"_s, u"Einkaufszettel"_s}) {
        QWidget* window = open(kind);
        QVERIFY(window);
        QRect frame;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                frame = frame_of(window);
                return before.isNull() || (frame.x() - before.x() >= 10 && frame.y() - before.y() >= 10);
            },
            WAIT_MS / 4));
        QVERIFY2(before.isNull() || (frame.x() - before.x() >= 10 && frame.y() - before.y() >= 10),
                 qPrintable(u"%1 at %2, the window before at %3"_s.arg(kind, where(frame), where(before))));
        QVERIFY2(main->screen()->availableGeometry().contains(frame), qPrintable(where(frame)));
        before = frame;
    }
}

void TestWindowSystem::box_in_front_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("inventory window's delete question") << u"delete"_s;
    QTest::newRow("shopping list's closing question") << u"closing"_s;
    QTest::newRow("closing question after a second close") << u"second close"_s;
}

// Both questions belong to the main window, which lies under the working
// window that asks. Asked through the X server, as a user asks, the
// question comes up in front of the working window and takes the focus;
// the working window is active again after it. A second close of the
// shopping list, after the user raised it over the open question, brings
// the question back in front. Window managers guard against windows that
// steal the focus from the one the user works in; a box must not be taken
// for one.
void TestWindowSystem::box_in_front()
{
    QFETCH(QString, box);
    QVERIFY2(x_desktop::available(), "xdotool, xprop and wmctrl are needed");
    QWidget* window = open(box == u"delete"_s ? u"Inventar"_s : u"Einkaufszettel"_s);
    QVERIFY(window);
    QVERIFY(active(window));
    const QString title = box == u"delete"_s ? u"Löschen bestätigen"_s : u"Beenden"_s;

    x_desktop::Windows seen;
    bool box_active = false;
    bool box_focused = false;
    const WhileOpen look = [&](QWidget* open_box) {
        QVERIFY(open_box->parentWidget() == main.get());
        if (box == u"second close"_s) {
            auto* w = static_cast<EinkaufszettelWindow*>(window);
            // The shopping list comes over the question (a click at its top
            // left corner, which no other window covers), and its close
            // button is pressed again.
            x_desktop::click(w, QPoint(10, 10));
            x_desktop::close(w->windowTitle());
        }
        box_active = active(open_box);
        box_focused = QApplication::focusWidget() && QApplication::focusWidget()->window() == open_box;
        // The window manager settles in its own time; what it shows then is
        // checked below.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                seen = x_desktop::windows();
                return seen.top == title && seen.active == title;
            },
            WAIT_MS / 4));
        x_desktop::keys(u"Escape"_s); // No, or OK
    };
    BoxSteps steps({look});
    if (box == u"delete"_s) {
        auto* w = static_cast<InventarWindow*>(window);
        const QTableView* table = find_child<QTableView>(*w, "tree");
        x_desktop::click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
        x_desktop::keys(u"Delete"_s);
    } else {
        auto* w = static_cast<EinkaufszettelWindow*>(window);
        x_desktop::click(find_child<QLineEdit>(*w, "entry_extra_name"));
        x_desktop::type(u"Brot"_s);
        x_desktop::keys(u"Return"_s);
        QTRY_COMPARE(find_child<QListWidget>(*w, "extra_listbox")->count(), 1);
        x_desktop::close(w->windowTitle());
    }
    // A bound, not a delay: on two busy cores under Wine the close took
    // longer than 20 s to bring its question up.
    QTRY_VERIFY_WITH_TIMEOUT(steps.all_done(), 3 * WAIT_MS);
    QCOMPARE(steps.titles, QStringList{title});

    QVERIFY2(seen.top == title, qPrintable(u"stacking, bottom to top: "_s + seen.stacking.join(u", "_s)));
    // Under Wine a program cannot move the X focus of a managed window once
    // it is mapped: a question raised again keeps the keys (Wine hands them
    // to the active window), but the shopping list's title bar stays lit.
    if (box != u"second close"_s || !under_wine())
        QCOMPARE(seen.active, title);
    QCOMPARE(seen.demanding_attention, QStringList());
    QVERIFY2(box_active, "the program does not see the box as the active window");
    QVERIFY2(box_focused, "the focus is not in the box");
    // Answered No: the window is there, active again.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(ui::working_windows(main.get()).contains(window));
    QVERIFY(active(window));
    QTRY_COMPARE(x_desktop::windows().active, window->windowTitle());
    if (box != u"delete"_s)
        QCOMPARE(find_child<QListWidget>(*window, "extra_listbox")->count(), 1);
}

QTEST_MAIN(TestWindowSystem)
#include "tst_window_system.moc"
