#include "ui/role_style.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

using namespace Qt::Literals::StringLiterals;

namespace ui {
namespace {

constexpr int BORDER = 1;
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

// A one-pixel border with rounded corners: the four straight runs between
// the corners, and each corner as two eighths of a circle, one with either
// run it joins, drawn in the order bottom, right, left, top. The corner
// pixels come out as they did when a stylesheet drew these buttons.
void draw_border(QPainter* painter, const QRect& rect, const QColor& colour)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const qreal r = RADIUS, d = 2 * RADIUS - BORDER, half = BORDER / 2.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    QPen pen(colour, BORDER, Qt::SolidLine, Qt::SquareCap);
    auto arc = [&](qreal ax, qreal ay, int start, int span) {
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawArc(QRectF(ax, ay, d, d), start * 16, span * 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
    };
    // Bottom
    painter->drawRect(QRectF(x + r, y + h - BORDER, w - 2 * r, BORDER));
    arc(x + half, y + h - 2 * r + half, -90, -45);
    arc(x + w - 2 * r + half, y + h - 2 * r + half, -90, 45);
    // Right
    painter->drawRect(QRectF(x + w - BORDER, y + r, BORDER, h - 2 * r));
    arc(x + w - 2 * r + half, y + half, 45, -45);
    arc(x + w - 2 * r + half, y + h - 2 * r + half, 315, 45);
    // Left
    painter->drawRect(QRectF(x, y + r, BORDER, h - 2 * r));
    arc(x + half, y + half, 135, 45);
    arc(x + half, y + h - 2 * r + half, 180, 45);
    // Top
    painter->drawRect(QRectF(x + r, y, w - 2 * r, BORDER));
    arc(x + half, y + half, 135, -45);
    arc(x + w - 2 * r + half, y + half, 45, 45);
    painter->restore();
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
        // Filled to the middle of the border's pixels, so the edge is soft.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        const qreal half = BORDER / 2.0;
        outline.addRoundedRect(QRectF(option->rect).adjusted(half, half, -half, -half), RADIUS - half, RADIUS - half);
        painter->fillPath(outline, fill);
        painter->restore();
        if (enabled && (option->state & (State_Sunken | State_HasFocus)))
            draw_border(painter, option->rect, colours.border);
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

} // namespace ui
