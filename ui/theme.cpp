#include "ui/theme.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace ui {
namespace {

QPalette dark_palette()
{
    const QColor window(0x22, 0x22, 0x22);
    const QColor base(0x30, 0x30, 0x30);
    const QColor alternate(0x38, 0x38, 0x38);
    const QColor text(0xee, 0xee, 0xee);
    const QColor disabled_text(0x80, 0x80, 0x80);
    const QColor button(0x44, 0x44, 0x44);
    const QColor highlight(0x37, 0x5a, 0x7f);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x7b, 0x6e));
    p.setColor(QPalette::Light, QColor(0x5a, 0x5a, 0x5a));
    p.setColor(QPalette::Midlight, QColor(0x4a, 0x4a, 0x4a));
    p.setColor(QPalette::Mid, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x5d, 0xad, 0xe2));
    p.setColor(QPalette::LinkVisited, QColor(0xc3, 0x9b, 0xd3));

    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, disabled_text);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x44, 0x44, 0x44));
    return p;
}

struct NamedRole {
    Role role;
    QString name;
    RoleColours colours;
};

// The one table of role colours; the stylesheet below is written from it.
// White text stays readable on every fill (at least 4.5:1), and each focus
// frame stands out from its button, its hover colour and the window (3:1).
const NamedRole ROLES[] = {
    {Role::Primary,
     u"primary"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0x37, 0x5a, 0x7f), QColor(0x2f, 0x4d, 0x6d), QColor(0xa6, 0xc8, 0xec),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0x37, 0x5a, 0x7f), QColor(0x37, 0x5a, 0x7f)}},
    {Role::Secondary,
     u"secondary"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0x44, 0x44, 0x44), QColor(0x3a, 0x3a, 0x3a), QColor(0xcc, 0xcc, 0xcc),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0x44, 0x44, 0x44), QColor(0x55, 0x55, 0x55)}},
    {Role::Success,
     u"success"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0x00, 0x80, 0x5f), QColor(0x00, 0x6e, 0x52), QColor(0x96, 0xf2, 0xd2),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0x00, 0x80, 0x5f), QColor(0x00, 0x80, 0x5f)}},
    {Role::Info,
     u"info"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0x24, 0x72, 0xa4), QColor(0x1d, 0x5f, 0x8a), QColor(0xb0, 0xdf, 0xf8),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0x24, 0x72, 0xa4), QColor(0x24, 0x72, 0xa4)}},
    {Role::Danger,
     u"danger"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0xd6, 0x2c, 0x1a), QColor(0xb5, 0x25, 0x16), QColor(0xff, 0xc9, 0xc2),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0xd6, 0x2c, 0x1a), QColor(0xd6, 0x2c, 0x1a)}},
};

// Both stand out from the window, the fill of entries and lists, and plain
// buttons (3:1).
const ControlColours CONTROLS{QColor(0x8a, 0x8a, 0x8a), QColor(0x6c, 0xb4, 0xee)};

const NamedRole& named_role(Role role)
{
    for (const NamedRole& entry : ROLES) {
        if (entry.role == role)
            return entry;
    }
    Q_UNREACHABLE();
}

// Buttons, entries, tables and lists get a visible frame, and a frame of
// two pixels in the focus colour while they have the focus, whether it came
// from the keyboard or a click; the padding gives up the extra pixel, so
// nothing moves. Buttons in a colour role are filled with it; tables and
// lists in a role get a coloured header and selection.
QString stylesheet(const QPalette& p)
{
    const auto colour = [&p](QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
        return p.color(group, role).name();
    };
    const QString border = CONTROLS.border.name();
    const QString focus = CONTROLS.focus.name();
    QString sheet = u"QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 3px; "
                    u"padding: 5px %4px; }\n"_s.arg(colour(QPalette::ButtonText), colour(QPalette::Button), border)
                        .arg(ROLE_BUTTON_PADDING);
    sheet += u"QPushButton:hover { background-color: %1; }\n"_s.arg(colour(QPalette::Midlight));
    sheet += u"QPushButton:pressed { background-color: %1; }\n"_s.arg(colour(QPalette::Mid));
    sheet += u"QPushButton:disabled { color: %1; background-color: %2; }\n"_s.arg(
        colour(QPalette::ButtonText, QPalette::Disabled), colour(QPalette::Button, QPalette::Disabled));
    sheet += u"QPushButton[role] { border-color: transparent; }\n"_s;
    sheet +=
        u"QPushButton:focus { border: 2px solid %1; padding: 4px %2px; }\n"_s.arg(focus).arg(ROLE_BUTTON_PADDING - 1);
    sheet +=
        u"QPushButton[role][tight=\"true\"] { padding-left: %1px; padding-right: %1px; }\n"_s.arg(TIGHT_BUTTON_PADDING);
    sheet += u"QPushButton[role][tight=\"true\"]:focus { padding-left: %1px; padding-right: %1px; }\n"_s.arg(
        TIGHT_BUTTON_PADDING - 1);
    sheet += u"QLineEdit { color: %1; background-color: %2; border: 1px solid %3; border-radius: 3px; "
             u"padding: 2px 3px; }\n"_s.arg(colour(QPalette::Text), colour(QPalette::Base), border);
    sheet += u"QLineEdit:focus { border: 2px solid %1; padding: 1px 2px; }\n"_s.arg(focus);
    // Not QAbstractItemView: the header is one as well.
    sheet += u"QTreeView, QListView { background-color: %1; alternate-background-color: %2; "
             u"border: 1px solid %3; padding: 1px; }\n"_s.arg(colour(QPalette::Base), colour(QPalette::AlternateBase),
                                                              border);
    sheet += u"QTreeView:focus, QListView:focus { border: 2px solid %1; padding: 0px; }\n"_s.arg(focus);
    sheet += u"QAbstractItemView[role] QHeaderView::section { padding: 4px 6px; border: none; "
             u"border-right: 1px solid #2a2a2a; }\n"_s;
    for (const NamedRole& entry : ROLES) {
        const RoleColours& c = entry.colours;
        const QString button = u"QPushButton[role=\"%1\"]"_s.arg(entry.name);
        const QString view = u"QAbstractItemView[role=\"%1\"]"_s.arg(entry.name);
        sheet += u"%1 { color: %2; background-color: %3; }\n"_s.arg(button, c.text.name(), c.background.name());
        sheet += u"%1:hover { background-color: %2; }\n"_s.arg(button, c.hover.name());
        sheet += u"%1:pressed, %1:focus { border-color: %2; }\n"_s.arg(button, c.border.name());
        sheet += u"%1:disabled { color: %2; background-color: %3; }\n"_s.arg(button, c.disabled_text.name(),
                                                                             c.disabled_background.name());
        sheet += u"%1 { selection-background-color: %2; }\n"_s.arg(view, c.selection.name());
        sheet += u"%1 QHeaderView::section { color: %2; background-color: %3; }\n"_s.arg(view, c.text.name(),
                                                                                         c.header.name());
    }
    return sheet;
}

} // namespace

const RoleColours& role_colours(Role role)
{
    return named_role(role).colours;
}

const ControlColours& control_colours()
{
    return CONTROLS;
}

void apply_theme(QApplication& app)
{
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    const QPalette palette = dark_palette();
    QApplication::setPalette(palette);
    app.setStyleSheet(stylesheet(palette));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Owned by the application, so it lives as long as the texts are used.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::German), u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

void set_role(QWidget* widget, Role role)
{
    widget->setProperty("role", named_role(role).name);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace ui
