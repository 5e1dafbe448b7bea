#include "ui/metrics.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using ui::Role;

Q_DECLARE_METATYPE(ui::Role)

namespace {

const char* const ROLE_NAMES[] = {"primary", "secondary", "success", "info", "danger"};

// The colour roles as a stylesheet drew them before the theme's style took
// over, written from the same table: the yardstick for the buttons' look.
QString reference_stylesheet()
{
    QString sheet = u"QPushButton[role] { border: 1px solid transparent; border-radius: 3px; padding: 5px 12px; }\n"
                    u"QPushButton[role][tight=\"true\"] { padding-left: 2px; padding-right: 2px; }\n"_s;
    for (int r = 0; r < 5; ++r) {
        const ui::RoleColours& c = ui::role_colours(Role(r));
        const QString b = u"QPushButton[role=\"%1\"]"_s.arg(QLatin1String(ROLE_NAMES[r]));
        sheet += u"%1 { color: %2; background-color: %3; }\n"_s.arg(b, c.text.name(), c.background.name());
        sheet += u"%1:pressed, %1:focus { border-color: %2; }\n"_s.arg(b, c.border.name());
        sheet += u"%1:disabled { color: %2; background-color: %3; }\n"_s.arg(b, c.disabled_text.name(),
                                                                             c.disabled_background.name());
    }
    return sheet;
}

enum class State { Normal, Pressed, KeyboardFocus, Disabled };

// One button of the role on the window's background, in the state, as the
// user sees it (the parent's pixels around it included).
QImage rendered(QWidget& window, QPushButton* button, State state)
{
    window.show();
    if (!QTest::qWaitForWindowActive(&window))
        return {};
    switch (state) {
    case State::Normal:
        break;
    case State::Pressed:
        button->setDown(true);
        break;
    case State::KeyboardFocus:
        // A real Tab, so that the style also draws the focus frame.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (!button->hasFocus())
            return {};
        break;
    case State::Disabled:
        button->setEnabled(false);
        break;
    }
    return window.grab(button->geometry().adjusted(-2, -2, 2, 2)).toImage();
}

struct Sample {
    std::unique_ptr<QWidget> window;
    QPushButton* button;
};

// The button in the theme's style or, for the yardstick, in Fusion under
// the reference stylesheet; 18 characters wide for two-line captions, as
// in the booking windows (counted before a caption makes it tight).
Sample sample(bool themed, Role role, const QString& text, bool tight)
{
    Sample s{std::make_unique<QWidget>(), nullptr};
    auto* layout = new QVBoxLayout(s.window.get());
    s.button = new QPushButton(text, s.window.get());
    layout->addWidget(s.button);
    auto* other = new QPushButton(u"x"_s, s.window.get()); // holds the focus in the other states
    layout->addWidget(other);
    other->setFocus();
    if (themed) {
        ui::set_role(s.button, role);
    } else {
        s.window->setStyle(QStyleFactory::create(u"Fusion"_s));
        s.button->setProperty("role", QString::fromLatin1(ROLE_NAMES[int(role)]));
        s.window->setStyleSheet(reference_stylesheet());
    }
    if (text.contains(u'\n'))
        ui::set_width_in_characters(s.button, 18);
    if (tight) {
        s.button->setProperty("tight", true);
        s.button->style()->unpolish(s.button);
        s.button->style()->polish(s.button);
    }
    return s;
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void buttons_look_as_the_stylesheet_drew_them_data();
    void buttons_look_as_the_stylesheet_drew_them();
    void hover_colour_data();
    void hover_colour();
    void role_of_reads_back_set_role();
    void table_header_in_the_role_colour();
};

void TestTheme::initTestCase()
{
    ui::apply_theme(*qApp);
}

void TestTheme::buttons_look_as_the_stylesheet_drew_them_data()
{
    QTest::addColumn<Role>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tight");
    QTest::addColumn<State>("state");
    const struct {
        const char* name;
        State state;
    } states[] = {{"normal", State::Normal},
                  {"pressed", State::Pressed},
                  {"keyboard focus", State::KeyboardFocus},
                  {"disabled", State::Disabled}};
    for (int r = 0; r < 5; ++r) {
        for (const auto& s : states) {
            QTest::addRow("%s, one line, %s", ROLE_NAMES[r], s.name) << Role(r) << u"Suchen"_s << false << s.state;
            QTest::addRow("%s, two lines, %s", ROLE_NAMES[r], s.name)
                << Role(r) << u"Artikel 0001\n(1 da)"_s << false << s.state;
        }
    }
    QTest::addRow("tight, keyboard focus")
        << Role::Primary << u"Reis\n(Ist: 1234567 / Soll: 1234567)"_s << true << State::KeyboardFocus;
    QTest::addRow("ampersand") << Role::Success << u"Liste erstellen && Öffnen (Drucken)"_s << false << State::Normal;
}

// Drawn by the theme's style and by the stylesheet of the same roles, the
// same button gives the same pixels and the same size.
void TestTheme::buttons_look_as_the_stylesheet_drew_them()
{
    QFETCH(Role, role);
    QFETCH(QString, text);
    QFETCH(bool, tight);
    QFETCH(State, state);

    Sample themed = sample(true, role, text, tight);
    Sample reference = sample(false, role, text, tight);
    QCOMPARE(themed.button->sizeHint(), reference.button->sizeHint());
    const QImage mine = rendered(*themed.window, themed.button, state);
    const QImage yardstick = rendered(*reference.window, reference.button, state);
    QVERIFY(!mine.isNull() && !yardstick.isNull());
    QCOMPARE(mine.size(), yardstick.size());
    if (mine != yardstick) {
        int differ = 0;
        for (int y = 0; y < mine.height(); ++y)
            for (int x = 0; x < mine.width(); ++x)
                differ += mine.pixel(x, y) != yardstick.pixel(x, y);
        QFAIL(qPrintable(u"%1 of %2 pixels differ"_s.arg(differ).arg(mine.width() * mine.height())));
    }
}

void TestTheme::hover_colour_data()
{
    QTest::addColumn<Role>("role");
    for (int r = 0; r < 5; ++r)
        QTest::addRow("%s", ROLE_NAMES[r]) << Role(r);
}

// Under the mouse the button takes the role's hover colour, and leaves it
// again; the text stays in the role's text colour.
void TestTheme::hover_colour()
{
    QFETCH(Role, role);
    Sample s = sample(true, role, u"Suchen"_s, false);
    const QColor background = ui::role_colours(role).background;
    const QColor hover = ui::role_colours(role).hover;
    QVERIFY(background != hover);

    const QImage normal = rendered(*s.window, s.button, State::Normal);
    // Inside the padding, beside the text.
    const QPoint inside(2 + 4, 2 + s.button->height() / 2);
    QCOMPARE(normal.pixelColor(inside), background);
    QTest::mouseMove(s.button, QPoint(4, s.button->height() / 2));
    QTRY_VERIFY(s.button->underMouse());
    QCOMPARE(s.window->grab(s.button->geometry().adjusted(-2, -2, 2, 2)).toImage().pixelColor(inside), hover);
    QTest::mouseMove(s.window.get(), QPoint(s.window->width() - 1, s.window->height() - 1));
    QTRY_VERIFY(!s.button->underMouse());
    QCOMPARE(s.window->grab(s.button->geometry().adjusted(-2, -2, 2, 2)).toImage().pixelColor(inside), background);
}

void TestTheme::role_of_reads_back_set_role()
{
    QPushButton button;
    QCOMPARE(ui::role_of(&button), std::nullopt);
    for (int r = 0; r < 5; ++r) {
        ui::set_role(&button, Role(r));
        QCOMPARE(ui::role_of(&button), std::optional(Role(r)));
        QCOMPARE(button.property("role").toString(), QString::fromLatin1(ROLE_NAMES[r]));
    }
}

// Tables keep a stylesheet of their own: the header in the role's colour.
void TestTheme::table_header_in_the_role_colour()
{
    QTreeWidget tree;
    tree.setHeaderLabels({u"Gegenstand"_s});
    ui::set_role(&tree, Role::Info);
    tree.resize(200, 100);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const QImage header = tree.header()->grab().toImage();
    QCOMPARE(header.pixelColor(header.width() / 2, 1), ui::role_colours(Role::Info).header);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
