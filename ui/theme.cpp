#include "ui/theme.h"

#include "language/translation.h"
#include "ui/accessible.h"
#include "ui/role_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPalette>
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

// The one table of role colours, for the style and the item views alike.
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

// The border stands out from the window and from the fill of entries and
// lists, the focus colour from those and from plain buttons too, and the
// current row's marker from a row in every role, selected or not (3:1).
const ControlColours CONTROLS{QColor(0x8a, 0x8a, 0x8a), QColor(0x6c, 0xb4, 0xee), QColor(0xb0, 0xdf, 0xf8)};

const NamedRole& named_role(Role role)
{
    for (const NamedRole& entry : ROLES) {
        if (entry.role == role)
            return entry;
    }
    Q_UNREACHABLE();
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
    QApplication::setStyle(new RoleStyle);
    QApplication::setPalette(dark_palette());

    language::use_german(app);
    give_windows_their_role();
}

void set_role(QWidget* widget, Role role)
{
    const NamedRole& entry = named_role(role);
    widget->setProperty("role", entry.name);
    if (qobject_cast<QAbstractItemView*>(widget)) {
        // The style draws the header and the frame (role_style.cpp); the
        // selection is the palette's, in every state.
        QPalette palette = widget->palette();
        palette.setBrush(QPalette::Highlight, entry.colours.selection);
        // The view's base in every state, a disabled view's too.
        palette.setBrush(QPalette::Base, palette.brush(QPalette::Active, QPalette::Base));
        palette.setBrush(QPalette::AlternateBase, palette.brush(QPalette::Active, QPalette::AlternateBase));
        widget->setPalette(palette);
        widget->update();
    } else {
        // Hover has its own colour.
        widget->setAttribute(Qt::WA_Hover);
        widget->update();
    }
}

std::optional<Role> role_of(const QWidget* widget)
{
    const QVariant name = widget->property("role");
    if (!name.isValid())
        return std::nullopt;
    for (const NamedRole& entry : ROLES) {
        if (entry.name == name.toString())
            return entry.role;
    }
    return std::nullopt;
}

} // namespace ui
