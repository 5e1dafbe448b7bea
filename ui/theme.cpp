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
    p.setColor(QPalette::PlaceholderText, disabled_text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xe7, 0x4c, 0x3c));
    p.setColor(QPalette::Light, QColor(0x5a, 0x5a, 0x5a));
    p.setColor(QPalette::Midlight, QColor(0x4a, 0x4a, 0x4a));
    p.setColor(QPalette::Mid, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x34, 0x98, 0xdb));
    p.setColor(QPalette::LinkVisited, QColor(0x9b, 0x59, 0xb6));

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
const NamedRole ROLES[] = {
    {Role::Primary,
     u"primary"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0x37, 0x5a, 0x7f), QColor(0x2f, 0x4d, 0x6d), QColor(0x6d, 0x8f, 0xb3),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0x37, 0x5a, 0x7f), QColor(0x37, 0x5a, 0x7f)}},
    {Role::Secondary,
     u"secondary"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0x44, 0x44, 0x44), QColor(0x3a, 0x3a, 0x3a), QColor(0x88, 0x88, 0x88),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0x44, 0x44, 0x44), QColor(0x55, 0x55, 0x55)}},
    {Role::Success,
     u"success"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0x00, 0xa3, 0x79), QColor(0x00, 0x8c, 0x68), QColor(0x5f, 0xe0, 0xbd),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0x00, 0xa3, 0x79), QColor(0x00, 0xa3, 0x79)}},
    {Role::Info,
     u"info"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0x29, 0x80, 0xb9), QColor(0x22, 0x6c, 0x9c), QColor(0x85, 0xc1, 0xe9),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0x29, 0x80, 0xb9), QColor(0x29, 0x80, 0xb9)}},
    {Role::Danger,
     u"danger"_s,
     {QColor(0xff, 0xff, 0xff), QColor(0xd6, 0x2c, 0x1a), QColor(0xb5, 0x25, 0x16), QColor(0xf1, 0x94, 0x8a),
      QColor(0x9a, 0x9a, 0x9a), QColor(0x3a, 0x3a, 0x3a), QColor(0xd6, 0x2c, 0x1a), QColor(0xd6, 0x2c, 0x1a)}},
};

const NamedRole& named_role(Role role)
{
    for (const NamedRole& entry : ROLES) {
        if (entry.role == role)
            return entry;
    }
    Q_UNREACHABLE();
}

// Buttons in a colour role; tables and lists in a role get a coloured
// header and selection. Widgets without a role keep Fusion's dark look.
QString stylesheet()
{
    QString sheet = u"QPushButton[role] { border: 1px solid transparent; border-radius: 3px; padding: 5px %1px; }\n"
                    u"QPushButton[role][tight=\"true\"] { padding-left: %2px; padding-right: %2px; }\n"
                    u"QAbstractItemView[role] { background-color: #303030; alternate-background-color: #383838; "
                    u"border: 1px solid #444444; }\n"
                    u"QAbstractItemView[role] QHeaderView::section { padding: 4px 6px; border: none; "
                    u"border-right: 1px solid #2a2a2a; }\n"_s.arg(ROLE_BUTTON_PADDING)
                        .arg(TIGHT_BUTTON_PADDING);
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

void apply_theme(QApplication& app)
{
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QApplication::setPalette(dark_palette());
    app.setStyleSheet(stylesheet());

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
