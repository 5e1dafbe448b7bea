// The windows on a screen smaller than they are: this test runs at twice
// the scale on a screen of 1280 x 900 pixels (the offscreen platform's, or
// Wine's display of 1280 x 1024), which leaves less room than the windows'
// sizes ask for, as a small screen at 200 % or a laptop at 125 % does.

#include "app/main_window.h"
#include "support/open_kind.h"
#include "support/test_folder.h"
#include "support/under_wine.h"
#include "ui/theme.h"
#include "ui/working_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

QString where(const QRect& r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect frame_of(const QWidget* window)
{
    return window->windowHandle() ? window->windowHandle()->frameGeometry() : window->frameGeometry();
}

} // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ui::apply_theme(*qApp); }
    void init();
    void cleanup();
    void main_window_fits();
    void windows_fit_data();
    void windows_fit();

private:
    std::unique_ptr<TestFolder> folder;
    std::unique_ptr<MainWindow> main;
};

void TestSmallScreen::init()
{
    folder = std::make_unique<TestFolder>();
    folder->write_items({{u"Birne"_s, 1, 2}, {u"Kaffee"_s, 3, 5}});
    main = std::make_unique<MainWindow>();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
}

void TestSmallScreen::cleanup()
{
    main.reset();
    folder.reset();
}

// The main window, 500 pixels high, as large as the room when it has less.
void TestSmallScreen::main_window_fits()
{
    const QRect room = main->screen()->availableGeometry();
    const int slack = under_wine() ? 2 : 0;
    QTRY_VERIFY2(room.adjusted(-slack, -slack, slack, slack).contains(frame_of(main.get())),
                 qPrintable(u"window %1, room %2"_s.arg(where(frame_of(main.get())), where(room))));
    const QSize asked(300, 500);
    const QSize frame = frame_of(main.get()).size() - main->size();
    if ((asked + frame).height() <= room.height() + slack)
        QCOMPARE(main->size(), asked);
    else
        QVERIFY2(main->height() < asked.height(), qPrintable(where(main->geometry())));
}

void TestSmallScreen::windows_fit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("asked"); // the window's own size
    QTest::newRow("Inventar") << u"Inventar"_s << QSize(600, 600);
    QTest::newRow("Verbrauch") << u"Verbrauch"_s << QSize(500, 500);
    QTest::newRow("Auffüllen") << u"Auffüllen"_s << QSize(500, 500);
    QTest::newRow("Einkaufszettel") << u"Einkaufszettel"_s << QSize(500, 500);
}

// A window that the screen's room cannot hold opens as large as it can,
// frame and all, and every button and entry lies whole inside it.
void TestSmallScreen::windows_fit()
{
    QFETCH(QString, kind);
    QFETCH(QSize, asked);
    QWidget* window = open_kind(*main, kind);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect room = window->screen()->availableGeometry();
    // Under Wine at twice the scale the frame that Qt knows while placing a
    // window is off by a pixel or two from the one it gets: rounding.
    const int slack = under_wine() ? 2 : 0;
    QTRY_VERIFY2(room.adjusted(-slack, -slack, slack, slack).contains(frame_of(window)),
                 qPrintable(u"window %1, room %2"_s.arg(where(frame_of(window)), where(room))));
    const QSize frame = frame_of(window).size() - window->size();
    const bool fits = (asked + frame).height() <= room.height() + slack && (asked + frame).width() <= room.width();
    // The tallest window never fits this screen: the shrinking is tested on every system.
    if (kind == u"Inventar"_s)
        QVERIFY2(!fits, qPrintable(u"the screen's room %1 holds the window; the test needs less"_s.arg(where(room))));
    if (fits)
        QCOMPARE(window->size(), asked);
    else
        QVERIFY2(window->height() < asked.height() && window->width() <= asked.width(),
                 qPrintable(where(window->geometry())));
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window) ||
            (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control)))
            continue;
        // Booking buttons scroll; the scroll area is what must be whole.
        if (control->property("item_name").isValid())
            continue;
        const QRect inside(control->mapTo(window, QPoint(0, 0)), control->size());
        QVERIFY2(window->rect().contains(inside),
                 qPrintable(u"%1 at %2 in %3"_s.arg(control->objectName(), where(inside), where(window->rect()))));
    }
}

int main(int argc, char* argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QTemporaryDir config;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen"_s) {
        const QString path = config.filePath(u"screen.json"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 900}]})") < 0)
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=" + QFile::encodeName(path)));
    }
    QApplication app(argc, argv);
    TestSmallScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_small_screen.moc"
