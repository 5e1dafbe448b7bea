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

// Buttons in a colour role; tables and lists in a role get a coloured
// header and selection. Widgets without a role keep Fusion's dark look.
const auto STYLESHEET = uR"(
QPushButton[role] {
    color: #ffffff;
    border: 1px solid transparent;
    border-radius: 3px;
    padding: 5px 12px;
}
QPushButton[role][tight="true"] { padding-left: 2px; padding-right: 2px; }
QPushButton[role]:disabled { color: #9a9a9a; background-color: #3a3a3a; }
QPushButton[role="primary"] { background-color: #375a7f; }
QPushButton[role="primary"]:hover { background-color: #2f4d6d; }
QPushButton[role="primary"]:pressed, QPushButton[role="primary"]:focus { border-color: #6d8fb3; }
QPushButton[role="secondary"] { background-color: #444444; }
QPushButton[role="secondary"]:hover { background-color: #3a3a3a; }
QPushButton[role="secondary"]:pressed, QPushButton[role="secondary"]:focus { border-color: #888888; }
QPushButton[role="success"] { background-color: #00a379; }
QPushButton[role="success"]:hover { background-color: #008c68; }
QPushButton[role="success"]:pressed, QPushButton[role="success"]:focus { border-color: #5fe0bd; }
QPushButton[role="info"] { background-color: #2980b9; }
QPushButton[role="info"]:hover { background-color: #226c9c; }
QPushButton[role="info"]:pressed, QPushButton[role="info"]:focus { border-color: #85c1e9; }
QPushButton[role="danger"] { background-color: #d62c1a; }
QPushButton[role="danger"]:hover { background-color: #b52516; }
QPushButton[role="danger"]:pressed, QPushButton[role="danger"]:focus { border-color: #f1948a; }

QAbstractItemView[role] {
    background-color: #303030;
    alternate-background-color: #383838;
    border: 1px solid #444444;
}
QAbstractItemView[role="primary"] { selection-background-color: #375a7f; }
QAbstractItemView[role="info"] { selection-background-color: #2980b9; }
QAbstractItemView[role="success"] { selection-background-color: #00a379; }
QAbstractItemView[role="danger"] { selection-background-color: #d62c1a; }
QAbstractItemView[role="secondary"] { selection-background-color: #555555; }
QAbstractItemView[role] QHeaderView::section {
    color: #ffffff;
    padding: 4px 6px;
    border: none;
    border-right: 1px solid #2a2a2a;
}
QAbstractItemView[role="primary"] QHeaderView::section { background-color: #375a7f; }
QAbstractItemView[role="info"] QHeaderView::section { background-color: #2980b9; }
QAbstractItemView[role="success"] QHeaderView::section { background-color: #00a379; }
QAbstractItemView[role="danger"] QHeaderView::section { background-color: #d62c1a; }
QAbstractItemView[role="secondary"] QHeaderView::section { background-color: #444444; }
)"_s;

QString role_name(Role role)
{
    switch (role) {
    case Role::Primary:
        return u"primary"_s;
    case Role::Secondary:
        return u"secondary"_s;
    case Role::Success:
        return u"success"_s;
    case Role::Info:
        return u"info"_s;
    case Role::Danger:
        return u"danger"_s;
    }
    return {};
}

} // namespace

static_assert(ROLE_BUTTON_PADDING == 12 && TIGHT_BUTTON_PADDING == 2, "keep the stylesheet in step");

void apply_theme(QApplication& app)
{
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QApplication::setPalette(dark_palette());
    app.setStyleSheet(STYLESHEET);

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Owned by the application, so it lives as long as the texts are used.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::German), u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

void set_role(QWidget* widget, Role role)
{
    widget->setProperty("role", role_name(role));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace ui
