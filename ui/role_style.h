#pragma once

#include <QProxyStyle>

class QAbstractItemView;
class QStyleOptionViewItem;

namespace ui {

// Fusion with the buttons of the colour roles drawn in: flat, rounded,
// coloured by state from the theme's table, and the header and square frame
// of tables and lists in a role. A stylesheet would do the same through a
// matching pass over every widget, which a window with a thousand buttons
// pays for several times over, and every table parsed anew when its window
// opened. Plain buttons, entries and lists get a frame that stands out from
// the window, and every control a frame of two pixels in the focus colour
// while it has the focus, whether that came from the keyboard or a click.
class RoleStyle : public QProxyStyle {
public:
    RoleStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};

// In a view that selects whole rows and has the focus, the part of the
// current row's marker that lies in this cell of that row: its top and
// bottom edge, and the row's ends in its first and last cell. The current
// cell itself wears the style's whole ring instead. For delegates that
// draw a cell's background themselves.
void draw_current_row_marker(QPainter* painter, const QStyleOptionViewItem& cell);

// A view repaints only the cell that stops or starts being current; the
// marker spans the row, so the rest of both rows is repainted too. For a
// view that selects rows, once its selection model is set.
void repaint_current_rows(QAbstractItemView* view);

} // namespace ui
