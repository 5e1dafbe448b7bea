#include "support/contrast.h"
#include "support/user_input.h"
#include "ui/metrics.h"
#include "ui/text_cell_delegate.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTableWidget>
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
    // The focus frame is two pixels wide; the padding gives up the extra one.
    // The wide border alone shows the focus: no focus rectangle over the caption.
    QString sheet = u"QPushButton[role] { border: 1px solid transparent; border-radius: 3px; padding: 5px 12px; }\n"
                    u"QPushButton[role][tight=\"true\"] { padding-left: 2px; padding-right: 2px; }\n"
                    u"QPushButton[role]:focus { border-width: 2px; padding: 4px 11px; outline: none; }\n"
                    u"QPushButton[role][tight=\"true\"]:focus { padding-left: 1px; padding-right: 1px; }\n"_s;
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
    // A widget does not own the style that it is given: it goes after the window.
    std::unique_ptr<QStyle> style;
    std::unique_ptr<QWidget> window;
    QPushButton* button;
    QPushButton* other = nullptr;
};

// The button in the theme's style or, for the yardstick, in Fusion under
// the reference stylesheet; 18 characters wide for two-line captions, as
// in the booking windows (counted before a caption makes it tight).
Sample sample(bool themed, Role role, const QString& text, bool tight)
{
    Sample s{nullptr, std::make_unique<QWidget>(), nullptr};
    auto* layout = new QVBoxLayout(s.window.get());
    s.button = new QPushButton(text, s.window.get());
    layout->addWidget(s.button);
    s.other = new QPushButton(u"x"_s, s.window.get()); // holds the focus in the other states
    layout->addWidget(s.other);
    s.other->setFocus();
    if (themed) {
        ui::set_role(s.button, role);
    } else {
        s.style.reset(QStyleFactory::create(u"Fusion"_s));
        s.window->setStyle(s.style.get());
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

// Text must reach 4.5:1, frames of controls and the focus frame 3:1.
constexpr double TEXT = TEXT_CONTRAST;
constexpr double FRAME = FRAME_CONTRAST;

void add_pair(const QString& name, const QColor& front, const QColor& back, double minimum)
{
    QTest::newRow(qPrintable(name)) << front << back << minimum;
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
    void focus_frame_stands_out_at_every_edge_data();
    void focus_frame_stands_out_at_every_edge();
    void tables_in_a_role_look_as_their_stylesheet_drew_them_data();
    void tables_in_a_role_look_as_their_stylesheet_drew_them();
    void contrast_data();
    void contrast();
    void role_hues_data();
    void role_hues();
    void focus_is_drawn_data();
    void focus_is_drawn();
    void caption_contrast_data();
    void caption_contrast();
    void current_row_is_marked_data();
    void current_row_is_marked();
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
    // Onto the other button, a point that surely belongs to the window
    // (its corner failed once under Wine with a window manager).
    // Under Wine on a busy machine the motion of a pointer that a test moves
    // now and then does not arrive; a user's mouse goes on moving.
    int nudge = 0;
    const auto left = [&] {
        QTest::mouseMove(s.other, s.other->rect().center() + QPoint(nudge++ % 2, 0));
        return !s.button->underMouse();
    };
    QTRY_VERIFY(left());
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

// The header in the role's colour.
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

    for (int r = 0; r < 5; ++r) {
        const ui::RoleColours& rc = ui::role_colours(Role(r));
        const QString name = QString::fromLatin1(ROLE_NAMES[r]);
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
    for (int r = 0; r < 5; ++r)
        QTest::newRow(ROLE_NAMES[r]) << u"button"_s << r;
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
    make_active(&window);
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

void TestTheme::focus_frame_stands_out_at_every_edge_data()
{
    QTest::addColumn<int>("role");   // of the view; -1: none
    QTest::addColumn<bool>("table"); // or a list
    QTest::newRow("table in the info role") << int(Role::Info) << true;
    QTest::newRow("table in the primary role") << int(Role::Primary) << true;
    QTest::newRow("list") << -1 << false;
}

// Where the two-pixel focus frame of a view meets what lies inside it (the
// header's colour along the top) and outside it, at the middle of each
// side, from the rendered pixels: 3:1 everywhere.
void TestTheme::focus_frame_stands_out_at_every_edge()
{
    QFETCH(int, role);
    QFETCH(bool, table);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QAbstractItemView* view = nullptr;
    if (table) {
        auto* t = new QTableWidget(6, 3, &window);
        t->setHorizontalHeaderLabels({u"Gegenstand"_s, u"Ist-Bestand"_s, u"Soll-Bestand"_s});
        t->verticalHeader()->hide();
        view = t;
    } else {
        auto* list = new QListWidget(&window);
        list->addItems({u"2 Milch"_s, u"1 Brot"_s});
        view = list;
    }
    if (role >= 0)
        ui::set_role(view, Role(role));
    layout->addWidget(view);
    window.resize(420, 220);
    window.show();
    make_active(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->hasFocus());
    const QImage shot = window.grab().toImage();
    const QRect frame = view->geometry();
    const QColor focus = ui::control_colours().focus;
    QCOMPARE(shot.pixelColor(frame.left(), frame.center().y()).name(), focus.name());
    struct Side {
        const char* name;
        QPoint ring; // the ring's inner pixel
        QPoint inside;
        QPoint outside;
    };
    const int x = frame.left() + frame.width() / 3, y = frame.center().y();
    const Side sides[] = {
        {"top", {x, frame.top() + 1}, {x, frame.top() + 2}, {x, frame.top() - 1}},
        {"bottom", {x, frame.bottom() - 1}, {x, frame.bottom() - 2}, {x, frame.bottom() + 1}},
        {"left", {frame.left() + 1, y}, {frame.left() + 2, y}, {frame.left() - 1, y}},
        {"right", {frame.right() - 1, y}, {frame.right() - 2, y}, {frame.right() + 1, y}},
    };
    for (const Side& side : sides) {
        QCOMPARE(shot.pixelColor(side.ring).name(), focus.name());
        for (const QPoint& next : {side.inside, side.outside}) {
            const double ratio = contrast_ratio(focus, shot.pixelColor(next));
            QVERIFY2(ratio >= FRAME_CONTRAST,
                     qPrintable(u"%1: %2 against %3, %4:1"_s
                                    .arg(QLatin1StringView(side.name), focus.name(), shot.pixelColor(next).name())
                                    .arg(ratio, 0, 'f', 2)));
        }
    }
}

void TestTheme::tables_in_a_role_look_as_their_stylesheet_drew_them_data()
{
    QTest::addColumn<bool>("tree");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<QString>("state");
    for (const bool tree : {false, true}) {
        for (const int width : {420, 90}) {
            for (const bool focus : {false, true}) {
                for (const QString& state : {u"active"_s, u"disabled"_s, u"inactive"_s}) {
                    QTest::addRow("%s, %d px, %s, %s", tree ? "tree" : "table", width, focus ? "focus" : "no focus",
                                  qPrintable(state))
                        << tree << width << focus << state;
                }
            }
        }
    }
}

// The style draws what each table's stylesheet drew before: the same pixels
// for the header, the frame with and without the focus, the selection and
// the corner between the scroll bars, in every state. The stylesheet is the
// one the theme gave such tables, with a pixel more of the view's base
// inside the frame, where the focus colour met the header's.
void TestTheme::tables_in_a_role_look_as_their_stylesheet_drew_them()
{
    QFETCH(bool, tree);
    QFETCH(int, width);
    QFETCH(bool, focus);
    QFETCH(QString, state);
    const ui::RoleColours& c = ui::role_colours(Role::Info);
    const QString stylesheet =
        u"QAbstractItemView#reference { background-color: #303030; alternate-background-color: #383838; "
        u"border: 1px solid %4; padding: 2px; selection-background-color: %1; }\n"
        u"QAbstractItemView#reference:focus { border: 2px solid %5; padding: 1px; }\n"
        u"QAbstractItemView#reference QHeaderView::section { color: %2; background-color: %3; "
        u"padding: 4px 6px; border: none; border-right: 1px solid #2a2a2a; }\n"_s.arg(
            c.selection.name(), c.text.name(), c.header.name(), ui::control_colours().border.name(),
            ui::control_colours().focus.name());

    QImage images[2];
    for (int drawn_by_stylesheet = 0; drawn_by_stylesheet < 2; ++drawn_by_stylesheet) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QAbstractItemView* view = nullptr;
        if (tree) {
            auto* t = new QTreeWidget(&window);
            t->setHeaderLabels({u"Gegenstand"_s, u"Menge"_s});
            t->headerItem()->setTextAlignment(1, Qt::AlignCenter);
            t->setRootIsDecorated(false);
            for (int row = 0; row < 6; ++row)
                t->addTopLevelItem(new QTreeWidgetItem({u"Milch %1"_s.arg(row), u"3"_s}));
            view = t;
        } else {
            auto* t = new QTableWidget(6, 3, &window);
            t->setHorizontalHeaderLabels({u"Gegenstand"_s, u"Ist-Bestand"_s, u"Soll-Bestand"_s});
            t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            t->verticalHeader()->hide();
            t->setShowGrid(false);
            for (int row = 0; row < 6; ++row) {
                for (int column = 0; column < 3; ++column)
                    t->setItem(row, column, new QTableWidgetItem(u"Äpfel %1 %2"_s.arg(row).arg(column)));
            }
            view = t;
        }
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        if (drawn_by_stylesheet) {
            view->setObjectName(u"reference"_s);
            view->setStyleSheet(stylesheet);
        } else
            ui::set_role(view, Role::Info);
        auto* other = new QLineEdit(&window);
        layout->addWidget(view);
        layout->addWidget(other);
        window.resize(width, 170);
        window.show();
        make_active(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->selectionModel()->select(view->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (focus)
            view->setFocus(Qt::MouseFocusReason);
        else
            other->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(view->hasFocus(), focus);
        view->setEnabled(state != u"disabled"_s);
        QWidget elsewhere;
        if (state == u"inactive"_s) {
            elsewhere.show();
            make_active(&elsewhere);
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        }
        images[drawn_by_stylesheet] = view->grab().toImage();
    }
    QCOMPARE(images[0], images[1]);
}

enum class Caption { Normal, Hovered, Focused, Pressed, FocusedHovered };

void TestTheme::caption_contrast_data()
{
    QTest::addColumn<Role>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Caption>("state");
    const struct {
        const char* name;
        Caption state;
    } states[] = {{"normal", Caption::Normal},
                  {"hovered", Caption::Hovered},
                  {"focused", Caption::Focused},
                  {"pressed", Caption::Pressed},
                  {"focused and hovered", Caption::FocusedHovered}};
    for (int r = 0; r < 5; ++r) {
        for (const auto& s : states)
            QTest::addRow("%s, %s", ROLE_NAMES[r], s.name) << Role(r) << u"Übernehmen"_s << s.state;
    }
    for (const auto& s : states) {
        QTest::addRow("print button, %s", s.name)
            << Role::Success << u"Liste erstellen && Öffnen (Drucken)"_s << s.state;
        QTest::addRow("two lines, %s", s.name) << Role::Primary << u"Artikel 0001\n(1 da)"_s << s.state;
    }
}

// A role button's caption stays readable on the fill right around it in
// every state that the keyboard and the mouse give it, whatever the focus
// marker draws.
void TestTheme::caption_contrast()
{
    QFETCH(Role, role);
    QFETCH(QString, text);
    QFETCH(Caption, state);

    Sample s = sample(true, role, text, false);
    s.window->show();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    if (state == Caption::Focused || state == Caption::FocusedHovered) {
        // A real Tab: the focus that the keyboard gives.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(s.button->hasFocus());
    }
    const bool hovered = state == Caption::Hovered || state == Caption::FocusedHovered;
    // Set, not moved to: the pointer stays where an earlier row left it, and
    // the offscreen platform's hover then lags. hover_colour moves it.
    QCoreApplication::processEvents();
    s.button->setAttribute(Qt::WA_UnderMouse, hovered);
    if (state == Caption::Pressed)
        s.button->setDown(true);

    const QImage image = s.button->grab().toImage();
    QStyleOptionButton option;
    option.initFrom(s.button);
    const QRect caption = s.button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, s.button);
    const TextPixels pixels = text_pixels(image, caption);
    qInfo("%s on %s: %.2f:1", qPrintable(pixels.text.name()), qPrintable(pixels.background.name()), pixels.ratio);
    QVERIFY2(
        pixels.ratio >= TEXT,
        qPrintable(u"%1 on %2: %3:1"_s.arg(pixels.text.name(), pixels.background.name()).arg(pixels.ratio, 0, 'f', 2)));
    // The state shows in the fill, so the caption was measured in it, and
    // nothing tints the fill.
    const ui::RoleColours& colours = ui::role_colours(role);
    QCOMPARE(pixels.background.name(), (hovered ? colours.hover : colours.background).name());
}

void TestTheme::current_row_is_marked_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("selected");
    for (const bool selected : {false, true}) {
        const char* how = selected ? "selected" : "not selected";
        // As in the inventory window, and in the shopping list's table and list.
        QTest::addRow("table in a role, %s", how) << u"table"_s << selected;
        QTest::addRow("tree in a role, %s", how) << u"tree"_s << selected;
        QTest::addRow("plain list, %s", how) << u"list"_s << selected;
    }
}

// The keyboard's current row is marked along its edges, the current cell
// all around, both set off from the row by at least 3:1, and the row's
// text keeps 4.5:1 on its row; the other rows are not marked.
void TestTheme::current_row_is_marked()
{
    QFETCH(QString, kind);
    QFETCH(bool, selected);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QAbstractItemView* view = nullptr;
    // The current row's name reaches as high and as low as text goes.
    const QStringList names{u"Äpfel"_s, u"Öl, Ähren & Gjpqy"_s, u"Zucker"_s, u"Salz & Pfeffer"_s};
    if (kind == u"table"_s) {
        auto* table = new QTableWidget(int(names.size()), 3, &window);
        table->setHorizontalHeaderLabels({u"Gegenstand"_s, u"Ist-Bestand"_s, u"Soll-Bestand"_s});
        table->verticalHeader()->hide();
        table->setShowGrid(false);
        table->setItemDelegate(new ui::TextCellDelegate(table));
        for (int row = 0; row < names.size(); ++row) {
            table->setItem(row, 0, new QTableWidgetItem(names[row]));
            table->setItem(row, 1, new QTableWidgetItem(QString::number(row + 2)));
            table->setItem(row, 2, new QTableWidgetItem(u"7"_s));
        }
        ui::set_role(table, Role::Info);
        view = table;
    } else if (kind == u"tree"_s) {
        auto* tree = new QTreeWidget(&window);
        tree->setHeaderLabels({u"Gegenstand"_s, u"Menge"_s});
        tree->setRootIsDecorated(false);
        for (const QString& name : names)
            tree->addTopLevelItem(new QTreeWidgetItem({name, u"3"_s}));
        ui::set_role(tree, Role::Primary);
        view = tree;
    } else {
        auto* list = new QListWidget(&window);
        list->addItems(names);
        view = list;
    }
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* other = new QLineEdit(&window);
    layout->addWidget(view);
    layout->addWidget(other);
    window.resize(420, 220);
    window.show();
    make_active(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->hasFocus());
    QAbstractItemModel* model = view->model();
    view->selectionModel()->setCurrentIndex(model->index(1, 0),
                                            selected ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                     : QItemSelectionModel::Clear);
    QCOMPARE(view->selectionModel()->hasSelection(), selected);
    const QImage image = view->viewport()->grab().toImage();

    const int w = ui::CURRENT_MARKER_WIDTH, line = ui::CURRENT_MARKER_LINE;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QRect cell = view->visualRect(model->index(1, column));
        const TextPixels row = text_pixels(image, cell.adjusted(w, line, -w, -line));
        const QColor marker = image.pixelColor(cell.center().x(), cell.top());
        const double marked = contrast_ratio(marker, row.background);
        qInfo("column %d: marker %s, text %s on %s: %.2f:1 and %.2f:1", column, qPrintable(marker.name()),
              qPrintable(row.text.name()), qPrintable(row.background.name()), marked, row.ratio);
        QVERIFY2(marked >= FRAME, qPrintable(u"column %1: marker %2 on %3: %4:1"_s.arg(column)
                                                 .arg(marker.name(), row.background.name())
                                                 .arg(marked, 0, 'f', 2)));
        QVERIFY2(row.ratio >= TEXT, qPrintable(u"column %1: text %2 on %3: %4:1"_s.arg(column)
                                                   .arg(row.text.name(), row.background.name())
                                                   .arg(row.ratio, 0, 'f', 2)));
        // The row's ends, and the current cell's sides.
        if (column == 0)
            QCOMPARE(image.pixelColor(cell.left(), cell.center().y()), marker);
        if (column == model->columnCount() - 1)
            QCOMPARE(image.pixelColor(cell.right(), cell.center().y()), marker);

        const QRect below = view->visualRect(model->index(2, column));
        const int beside = below.right() - 3; // beside the text
        QCOMPARE(image.pixelColor(beside, below.top()), image.pixelColor(beside, below.center().y()));
    }

    // The marker covers none of the text: inside it, the row looks as it
    // does once the view has lost the focus and the marker is gone.
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    const QImage unmarked = view->viewport()->grab().toImage();
    for (int column = 0; column < model->columnCount(); ++column) {
        const QRect inside = view->visualRect(model->index(1, column)).adjusted(w, line, -w, -line);
        QCOMPARE(image.copy(inside), unmarked.copy(inside));
        QVERIFY(image.copy(inside.adjusted(-w, -line, w, line)) != unmarked.copy(inside.adjusted(-w, -line, w, line)));
    }
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
