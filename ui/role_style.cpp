#include "ui/role_style.h"

#include "ui/theme.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

using namespace Qt::Literals::StringLiterals;

namespace ui {
namespace {

constexpr int BORDER = 1;
// Wide enough to find at a glance.
constexpr int FOCUS_BORDER = 2;
constexpr int RADIUS = 3;
constexpr int VERTICAL_PADDING = 5;

std::optional<Role> button_role(const QWidget* widget)
{
    return qobject_cast<const QPushButton*>(widget) ? role_of(widget) : std::nullopt;
}

int side_padding(const QWidget* widget)
{
    return widget->property("tight").toBool() ? TIGHT_BUTTON_PADDING : ROLE_BUTTON_PADDING;
}

QRect contents_rect(const QRect& rect, const QWidget* widget)
{
    const int side = side_padding(widget) + BORDER;
    const int top = VERTICAL_PADDING + BORDER;
    return rect.adjusted(side, top, -side, -top);
}

// A border of the given width with rounded corners: the four straight runs between
// the corners, and each corner as two eighths of a circle, one with either
// run it joins, drawn in the order bottom, right, left, top. The corner
// pixels come out as they did when a stylesheet drew these buttons.
void draw_border(QPainter* painter, const QRect& rect, const QColor& colour, int width)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const qreal r = RADIUS, d = 2 * RADIUS - width, half = width / 2.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap);
    auto arc = [&](qreal ax, qreal ay, int start, int span) {
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawArc(QRectF(ax, ay, d, d), start * 16, span * 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
    };
    // Bottom
    painter->drawRect(QRectF(x + r, y + h - width, w - 2 * r, width));
    arc(x + half, y + h - 2 * r + half, -90, -45);
    arc(x + w - 2 * r + half, y + h - 2 * r + half, -90, 45);
    // Right
    painter->drawRect(QRectF(x + w - width, y + r, width, h - 2 * r));
    arc(x + w - 2 * r + half, y + half, 45, -45);
    arc(x + w - 2 * r + half, y + h - 2 * r + half, 315, 45);
    // Left
    painter->drawRect(QRectF(x, y + r, width, h - 2 * r));
    arc(x + half, y + half, 135, 45);
    arc(x + half, y + h - 2 * r + half, 180, 45);
    // Top
    painter->drawRect(QRectF(x + r, y, w - 2 * r, width));
    arc(x + half, y + half, 135, -45);
    arc(x + w - 2 * r + half, y + half, 45, 45);
    painter->restore();
}

// A list or table without a stylesheet of its own (those in a role have one).
bool plain_view(const QWidget* widget)
{
    return qobject_cast<const QAbstractItemView*>(widget) && !qobject_cast<const QHeaderView*>(widget) &&
           !role_of(widget);
}

// The frame of a control without a role: thin in the border colour, or
// wide in the focus colour.
void draw_control_frame(QPainter* painter, const QStyleOption* option)
{
    const ControlColours& colours = control_colours();
    const bool focus = option->state & QStyle::State_HasFocus;
    draw_border(painter, option->rect, focus ? colours.focus : colours.border, focus ? FOCUS_BORDER : BORDER);
}

} // namespace

RoleStyle::RoleStyle()
    : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
{
}

QSize RoleStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const
{
    if (type == CT_PushButton && button_role(widget)) {
        const int side = side_padding(widget) + BORDER;
        return size + QSize(2 * side, 2 * (VERTICAL_PADDING + BORDER));
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect RoleStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if ((element == SE_PushButtonContents || element == SE_PushButtonFocusRect) && button_role(widget))
        return contents_rect(option->rect, widget);
    return QProxyStyle::subElementRect(element, option, widget);
}

void RoleStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    const std::optional<Role> role = button_role(widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!role || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const RoleColours& colours = role_colours(*role);
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case CE_PushButton: {
        drawControl(CE_PushButtonBevel, option, painter, widget);
        QStyleOptionButton label = *button;
        label.rect = contents_rect(option->rect, widget);
        drawControl(CE_PushButtonLabel, &label, painter, widget);
        if (option->state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*option);
            focus.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
            drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
        return;
    }
    case CE_PushButtonBevel: {
        const QColor fill = !enabled                            ? colours.disabled_background
                            : (option->state & State_MouseOver) ? colours.hover
                                                                : colours.background;
        const int border = enabled && (option->state & State_HasFocus) ? FOCUS_BORDER : BORDER;
        // Filled to the middle of the border's pixels, so the edge is soft.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        const qreal half = border / 2.0;
        outline.addRoundedRect(QRectF(option->rect).adjusted(half, half, -half, -half), RADIUS - half, RADIUS - half);
        painter->fillPath(outline, fill);
        painter->restore();
        if (enabled && (option->state & (State_Sunken | State_HasFocus)))
            draw_border(painter, option->rect, colours.border, border);
        return;
    }
    case CE_PushButtonLabel: {
        QStyleOptionButton label = *button;
        label.palette.setColor(QPalette::ButtonText, enabled ? colours.text : colours.disabled_text);
        QProxyStyle::drawControl(element, &label, painter, widget);
        return;
    }
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

void RoleStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    switch (element) {
    case PE_PanelButtonCommand:
        if (qobject_cast<const QPushButton*>(widget) && !role_of(widget)) {
            const bool enabled = option->state & State_Enabled;
            const QPalette::ColorRole fill = !enabled                            ? QPalette::Button
                                             : (option->state & State_Sunken)    ? QPalette::Mid
                                             : (option->state & State_MouseOver) ? QPalette::Midlight
                                                                                 : QPalette::Button;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath outline;
            outline.addRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), RADIUS - 0.5, RADIUS - 0.5);
            painter->fillPath(outline, option->palette.color(fill));
            painter->restore();
            draw_control_frame(painter, option);
            return;
        }
        break;
    case PE_FrameLineEdit:
        draw_control_frame(painter, option);
        return;
    case PE_Frame:
        if (plain_view(widget)) {
            draw_control_frame(painter, option);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int RoleStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // Room for the wide focus frame, so that the list's contents do not cover it.
    if (metric == PM_DefaultFrameWidth && plain_view(widget))
        return FOCUS_BORDER;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace ui
