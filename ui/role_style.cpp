#include "ui/role_style.h"

#include "ui/theme.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace ui {
namespace {

constexpr int BORDER = 1;
// Wide enough to find at a glance.
constexpr int FOCUS_BORDER = 2;
constexpr int VIEW_FRAME = FOCUS_BORDER + 1;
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

bool item_view(const QWidget* widget)
{
    return qobject_cast<const QAbstractItemView*>(widget) && !qobject_cast<const QHeaderView*>(widget);
}

// A list or table without a colour role.
bool plain_view(const QWidget* widget)
{
    return item_view(widget) && !role_of(widget);
}

// A list or table in a colour role: a square frame, a header in the role's
// colours, its selection in the role's colour (the palette that set_role
// gives it).
std::optional<Role> view_role(const QWidget* widget)
{
    return item_view(widget) ? role_of(widget) : std::nullopt;
}

// The header of a view in a colour role.
std::optional<Role> header_role(const QWidget* widget)
{
    return qobject_cast<const QHeaderView*>(widget) ? view_role(widget->parentWidget()) : std::nullopt;
}

// A heading's room around its text, and the line at its right end.
constexpr int HEADER_PADDING_X = 6;
constexpr int HEADER_PADDING_Y = 4;
constexpr int HEADER_SEPARATOR = 1;
const QColor HEADER_SEPARATOR_COLOUR(0x2a, 0x2a, 0x2a);

// The frame of a control without a role: thin in the border colour, or
// wide in the focus colour.
void draw_control_frame(QPainter* painter, const QStyleOption* option)
{
    const ControlColours& colours = control_colours();
    const bool focus = option->state & QStyle::State_HasFocus;
    draw_border(painter, option->rect, focus ? colours.focus : colours.border, focus ? FOCUS_BORDER : BORDER);
}

// A ring of the given width along the inside of the rectangle, leaving its
// middle to what lies there (the corner between two scroll bars).
void fill_ring(QPainter* painter, const QRect& r, int width, const QColor& colour)
{
    painter->fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
    painter->fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
    painter->fillRect(QRect(r.left(), r.top() + width, width, r.height() - 2 * width), colour);
    painter->fillRect(QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width), colour);
}

// The frame of a view in a role: a thin line in the border colour, or,
// while it has the focus, two pixels in the focus colour; inside either,
// the view's base up to VIEW_FRAME, so that the focus colour never meets
// the header's, the selection's or a scroll bar's, which are too close to it.
void draw_view_frame(QPainter* painter, const QStyleOption* option)
{
    const ControlColours& colours = control_colours();
    const QRect r = option->rect;
    const bool focus = option->state & QStyle::State_HasFocus;
    const int line = focus ? FOCUS_BORDER : BORDER;
    fill_ring(painter, r, line, focus ? colours.focus : colours.border);
    fill_ring(painter, r.adjusted(line, line, -line, -line), VIEW_FRAME - line, option->palette.color(QPalette::Base));
}

const QHeaderView* columns_of(const QAbstractItemView* view)
{
    if (const auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    if (const auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    return nullptr;
}

// Whether the column is the first or the last one shown, from left to right
// in the order of the header's sections.
std::pair<bool, bool> first_and_last(const QAbstractItemView* view, int column)
{
    const QHeaderView* header = columns_of(view);
    if (!header)
        return {true, true};
    int first = -1, last = -1;
    for (int visual = 0; visual < header->count(); ++visual) {
        if (header->isSectionHidden(header->logicalIndex(visual)))
            continue;
        if (first < 0)
            first = visual;
        last = visual;
    }
    const int visual = header->visualIndex(column);
    return {visual == first, visual == last};
}

// The current cell's or row's marker: lines along the top and the bottom,
// and wider ends where the row begins or ends.
void draw_marker(QPainter* painter, const QRect& r, bool left_end, bool right_end)
{
    const QColor colour = control_colours().current;
    const int width = CURRENT_MARKER_WIDTH, line = CURRENT_MARKER_LINE;
    painter->fillRect(QRect(r.left(), r.top(), r.width(), line), colour);
    painter->fillRect(QRect(r.left(), r.bottom() - line + 1, r.width(), line), colour);
    if (left_end)
        painter->fillRect(QRect(r.left(), r.top(), width, r.height()), colour);
    if (right_end)
        painter->fillRect(QRect(r.right() - width + 1, r.top(), width, r.height()), colour);
}

} // namespace

void draw_current_row_marker(QPainter* painter, const QStyleOptionViewItem& cell)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(cell.widget);
    if (!view || (cell.state & QStyle::State_HasFocus) || view->selectionBehavior() != QAbstractItemView::SelectRows ||
        !view->hasFocus())
        return;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || current.row() != cell.index.row() || current.parent() != cell.index.parent())
        return;
    auto [first, last] = first_and_last(view, cell.index.column());
    if (cell.direction == Qt::RightToLeft)
        std::swap(first, last);
    draw_marker(painter, cell.rect, first, last);
}

void repaint_current_rows(QAbstractItemView* view)
{
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                     [view](const QModelIndex& current, const QModelIndex& previous) {
                         for (const QModelIndex& index : {current, previous}) {
                             if (!index.isValid())
                                 continue;
                             const QRect cell = view->visualRect(index);
                             view->viewport()->update(QRect(0, cell.top(), view->viewport()->width(), cell.height()));
                         }
                     });
}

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
    // Room above and below the text for the current row's marker.
    if (type == CT_ItemViewItem && item_view(widget))
        return QProxyStyle::sizeFromContents(type, option, size, widget) + QSize(0, 2 * CURRENT_MARKER_LINE);
    if (type == CT_HeaderSection && header_role(widget)) {
        return QProxyStyle::sizeFromContents(type, option, size, widget) +
               QSize(2 * HEADER_PADDING_X + HEADER_SEPARATOR, 2 * HEADER_PADDING_Y);
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect RoleStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if ((element == SE_PushButtonContents || element == SE_PushButtonFocusRect) && button_role(widget))
        return contents_rect(option->rect, widget);
    if (element == SE_HeaderLabel && header_role(widget)) {
        return option->rect.adjusted(HEADER_PADDING_X, HEADER_PADDING_Y, -HEADER_PADDING_X - HEADER_SEPARATOR,
                                     -HEADER_PADDING_Y);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

void RoleStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    if (const std::optional<Role> header = header_role(widget)) {
        const auto* section = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (section && element == CE_Header && section->sortIndicator == QStyleOptionHeader::None) {
            drawControl(CE_HeaderSection, option, painter, widget);
            QStyleOptionHeader label = *section;
            label.rect = subElementRect(SE_HeaderLabel, option, widget);
            if (label.rect.isValid())
                drawControl(CE_HeaderLabel, &label, painter, widget);
            return;
        }
        if (section && element == CE_HeaderSection) {
            const QRect r = option->rect;
            painter->fillRect(r, role_colours(*header).header);
            painter->fillRect(QRect(r.right() - HEADER_SEPARATOR + 1, r.top(), HEADER_SEPARATOR, r.height()),
                              HEADER_SEPARATOR_COLOUR);
            return;
        }
        if (section && element == CE_HeaderLabel) {
            QStyleOptionHeader label = *section;
            label.palette.setColor(QPalette::ButtonText, role_colours(*header).text);
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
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
        // No focus rectangle: the wide border shows the focus, and the
        // rectangle's tint would dim the caption.
        drawControl(CE_PushButtonLabel, &label, painter, widget);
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
    case PE_FrameFocusRect:
        // A button's frame shows its focus already; the toolkit's rectangle
        // would tint the caption.
        if (qobject_cast<const QPushButton*>(widget))
            return;
        // The current cell of a list or table: a ring that leaves the text
        // as it is. The delegate carries it along the rest of the row.
        if ((option->state & State_Item) || item_view(widget)) {
            draw_marker(painter, option->rect, true, true);
            return;
        }
        break;
    case PE_PanelItemViewItem:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option))
            draw_current_row_marker(painter, *cell);
        return;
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
        if (view_role(widget)) {
            draw_view_frame(painter, option);
            // The corner between two scroll bars lies over the frame's
            // inner pixels, as it did when a stylesheet drew the frame.
            const auto* area = static_cast<const QAbstractScrollArea*>(widget);
            const QScrollBar* across = area->horizontalScrollBar();
            const QScrollBar* down = area->verticalScrollBar();
            if (across->isVisible() && down->isVisible()) {
                QStyleOption corner = *option;
                corner.rect = QRect(down->mapTo(area, QPoint()).x(), across->mapTo(area, QPoint()).y(), down->width(),
                                    across->height());
                drawPrimitive(PE_PanelScrollAreaCorner, &corner, painter, widget);
            }
            return;
        }
        break;
    case PE_PanelScrollAreaCorner:
        // On the view's base, like the rest of the view.
        if (view_role(widget)) {
            QStyleOption corner = *option;
            corner.palette.setBrush(QPalette::Window, option->palette.brush(QPalette::Base));
            QProxyStyle::drawPrimitive(element, &corner, painter, widget);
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
    // Room for the wide focus frame and the base inside it, so that the
    // view's contents do not cover them.
    if (metric == PM_DefaultFrameWidth && item_view(widget))
        return VIEW_FRAME;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace ui
