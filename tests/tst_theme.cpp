#include "ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using ui::Role;

namespace {

// Relative luminance and contrast ratio as WCAG 2.x defines them.
double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast_ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct NamedRole {
    Role role;
    const char* name;
};
const NamedRole ROLES[] = {{Role::Primary, "primary"},
                           {Role::Secondary, "secondary"},
                           {Role::Success, "success"},
                           {Role::Info, "info"},
                           {Role::Danger, "danger"}};

// Text must reach 4.5:1, frames of controls and the focus frame 3:1.
constexpr double TEXT = 4.5;
constexpr double FRAME = 3.0;

void add_pair(const QString& name, const QColor& front, const QColor& back, double minimum)
{
    QTest::newRow(qPrintable(name)) << front << back << minimum;
}

} // namespace

Q_DECLARE_METATYPE(ui::Role)

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ui::apply_theme(*qApp); }

    void contrast_data();
    void contrast();
    void role_hues_data();
    void role_hues();
    void focus_is_drawn_data();
    void focus_is_drawn();
};

void TestTheme::contrast_data()
{
    QTest::addColumn<QColor>("front");
    QTest::addColumn<QColor>("back");
    QTest::addColumn<double>("minimum");
    const QPalette p = QApplication::palette();
    const auto c = [&p](QPalette::ColorRole role) { return p.color(QPalette::Active, role); };
    add_pair(u"window text"_s, c(QPalette::WindowText), c(QPalette::Window), TEXT);
    add_pair(u"text on base"_s, c(QPalette::Text), c(QPalette::Base), TEXT);
    add_pair(u"text on alternate base"_s, c(QPalette::Text), c(QPalette::AlternateBase), TEXT);
    add_pair(u"placeholder"_s, c(QPalette::PlaceholderText), c(QPalette::Base), TEXT);
    add_pair(u"button text"_s, c(QPalette::ButtonText), c(QPalette::Button), TEXT);
    // A plain button under the mouse and pressed.
    add_pair(u"button text, hover"_s, c(QPalette::ButtonText), c(QPalette::Midlight), TEXT);
    add_pair(u"button text, pressed"_s, c(QPalette::ButtonText), c(QPalette::Mid), TEXT);
    add_pair(u"selected text"_s, c(QPalette::HighlightedText), c(QPalette::Highlight), TEXT);
    add_pair(u"tooltip"_s, c(QPalette::ToolTipText), c(QPalette::ToolTipBase), TEXT);
    add_pair(u"link on base"_s, c(QPalette::Link), c(QPalette::Base), TEXT);
    add_pair(u"link on window"_s, c(QPalette::Link), c(QPalette::Window), TEXT);
    add_pair(u"visited link"_s, c(QPalette::LinkVisited), c(QPalette::Base), TEXT);
    // The integer query's refusal.
    add_pair(u"bright text"_s, c(QPalette::BrightText), c(QPalette::Window), TEXT);

    // A control's frame sets it off from the window around it; the focus
    // frame also stands out from the fill that it encloses.
    const ui::ControlColours& controls = ui::control_colours();
    add_pair(u"control border on window"_s, controls.border, c(QPalette::Window), FRAME);
    add_pair(u"control border on base"_s, controls.border, c(QPalette::Base), FRAME);
    for (const auto& [name, fill] : {std::pair{"window", QPalette::Window}, std::pair{"base", QPalette::Base},
                                     std::pair{"button", QPalette::Button}, std::pair{"hover", QPalette::Midlight}})
        add_pair(u"focus on "_s + QString::fromLatin1(name), controls.focus, c(fill), FRAME);

    for (const NamedRole& r : ROLES) {
        const ui::RoleColours& rc = ui::role_colours(r.role);
        const QString name = QString::fromLatin1(r.name);
        add_pair(name + u" button"_s, rc.text, rc.background, TEXT);
        add_pair(name + u" button, hover"_s, rc.text, rc.hover, TEXT);
        add_pair(name + u" heading"_s, rc.text, rc.header, TEXT);
        add_pair(name + u" selected row"_s, c(QPalette::HighlightedText), rc.selection, TEXT);
        add_pair(name + u" focus on its button"_s, rc.border, rc.background, FRAME);
        add_pair(name + u" focus on its hover"_s, rc.border, rc.hover, FRAME);
        add_pair(name + u" focus on the window"_s, rc.border, c(QPalette::Window), FRAME);
    }
}

// Text is readable wherever the theme puts it, and frames stand out from
// what surrounds them (disabled controls are exempt, as they are in WCAG).
void TestTheme::contrast()
{
    QFETCH(QColor, front);
    QFETCH(QColor, back);
    QFETCH(double, minimum);
    const double ratio = contrast_ratio(front, back);
    QVERIFY2(ratio >= minimum, qPrintable(u"%1 on %2: %3:1"_s.arg(front.name(), back.name()).arg(ratio, 0, 'f', 2)));
}

void TestTheme::role_hues_data()
{
    QTest::addColumn<Role>("role");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    // Hue ranges in degrees; red wraps around 0.
    QTest::newRow("primary is blue") << Role::Primary << 190 << 240;
    QTest::newRow("info is blue") << Role::Info << 190 << 240;
    QTest::newRow("success is green") << Role::Success << 100 << 175;
    QTest::newRow("danger is red") << Role::Danger << -15 << 15;
    QTest::newRow("secondary is grey") << Role::Secondary << -1 << -1;
}

// Readability is not bought by giving up the roles' colours.
void TestTheme::role_hues()
{
    QFETCH(Role, role);
    QFETCH(int, low);
    QFETCH(int, high);
    const ui::RoleColours& rc = ui::role_colours(role);
    for (const QColor& colour : {rc.background, rc.hover, rc.header, rc.selection}) {
        if (low < 0 && high < 0) {
            QCOMPARE(colour.hsvHue(), -1);
            continue;
        }
        int hue = colour.hsvHue();
        if (hue > 180 && low < 0)
            hue -= 360;
        QVERIFY2(hue >= low && hue <= high, qPrintable(colour.name() + u" hue "_s + QString::number(hue)));
        QVERIFY2(colour.hsvSaturation() >= 128, qPrintable(colour.name()));
    }
}

void TestTheme::focus_is_drawn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("role"); // -1: none
    QTest::newRow("plain button") << u"button"_s << -1;
    for (const NamedRole& r : ROLES)
        QTest::newRow(r.name) << u"button"_s << int(r.role);
    QTest::newRow("tight primary button") << u"tight"_s << int(Role::Primary);
    QTest::newRow("entry") << u"entry"_s << -1;
    QTest::newRow("table in a role") << u"table"_s << int(Role::Info);
    QTest::newRow("list") << u"list"_s << -1;
}

// The focused control wears the focus frame, whether the focus came from
// the keyboard or a click, and its size stays the same.
void TestTheme::focus_is_drawn()
{
    QFETCH(QString, kind);
    QFETCH(int, role);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QWidget* control = nullptr;
    if (kind == u"button"_s || kind == u"tight"_s)
        control = new QPushButton(u"Übernehmen"_s, &window);
    else if (kind == u"entry"_s)
        control = new QLineEdit(u"Kaffee"_s, &window);
    else if (kind == u"table"_s)
        control = new QTreeWidget(&window);
    else
        control = new QListWidget(&window);
    if (kind == u"tight"_s)
        control->setProperty("tight", true);
    if (role >= 0)
        ui::set_role(control, Role(role));
    auto* other = new QLineEdit(&window);
    layout->addWidget(control);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    const QColor expected =
        role >= 0 && kind != u"table"_s ? ui::role_colours(Role(role)).border : ui::control_colours().focus;
    other->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(other->hasFocus());
    const QSize unfocused_size = control->sizeHint();
    const QImage unfocused = control->grab().toImage();
    control->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(control->hasFocus());
    const QImage focused = control->grab().toImage();

    // The inner pixel of a two-pixel frame, halfway down the left edge.
    const QPoint edge(1, focused.height() / 2);
    QCOMPARE(focused.pixelColor(edge).name(), expected.name());
    QVERIFY(unfocused.pixelColor(edge).name() != expected.name());
    QCOMPARE(control->sizeHint(), unfocused_size);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
