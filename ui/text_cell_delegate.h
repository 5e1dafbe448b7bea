#pragma once

#include <QFont>
#include <QString>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>
#include <unordered_map>

namespace ui {

// Paints the plain text cells of an item view as the style does, but lays
// each text out once: the style lays it out three times (to place it in the
// cell, to cut it to the cell's width, and to draw it), and with a few dozen
// cells on the screen that was most of a window's first paint. A text that
// comes again in the same font and width, as counts do, is not laid out
// again. Cells with an icon, a check box, wrapped text or the focus go to
// the style as before.
//
// In a view that selects whole rows it also marks the current row while the
// view has the focus, around the style's marker of the current cell, and a
// text that it cut shows whole in the cell's tooltip.
class TextCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    struct Laid {
        std::unique_ptr<QTextLayout> layout;
        int width = 0;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int height = 0;
        bool cut = false;
    };

    // The text laid out for this room, cut to it where it is too wide.
    const Laid& laid_out(const QString& text, const QStyleOptionViewItem& cell, int width) const;

    mutable std::unordered_map<QString, Laid> m_laid;
    mutable QFont m_font;
};

} // namespace ui
