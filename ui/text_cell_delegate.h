#pragma once

#include <QStyledItemDelegate>

namespace ui {

// Paints the plain text cells of an item view as the style does, but lays
// each text out once: the style lays it out three times (to place it in the
// cell, to cut it to the cell's width, and to draw it), and with a few dozen
// cells on the screen that was most of a window's first paint. Cells with
// an icon, a check box, wrapped text or the focus go to the style as before.
class TextCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace ui
