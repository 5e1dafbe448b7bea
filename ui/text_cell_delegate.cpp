#include "ui/text_cell_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace ui {

void TextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    constexpr QStyleOptionViewItem::ViewItemFeatures others =
        QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::WrapText;
    // The focus frame goes over the text, so the one cell with the focus is
    // the style's too.
    if ((cell.features & others) || (cell.state & (QStyle::State_HasFocus | QStyle::State_Editing)) ||
        cell.text.isEmpty() || cell.text.contains(QChar::LineSeparator) || cell.text.contains(u'\n')) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The cell without its text: its background and selection. Without an
    // icon or a check box the text's place does not depend on the text.
    const QString text = cell.text;
    cell.text.clear();
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QColor colour =
        cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = text_rect.adjusted(margin, 0, -margin, 0);
    QTextOption text_option;
    text_option.setWrapMode(QTextOption::ManualWrap);
    text_option.setTextDirection(cell.direction);
    text_option.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));

    QTextLayout layout(text, cell.font);
    layout.setTextOption(text_option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(room.width());
    layout.endLayout();
    if (line.naturalTextWidth() > room.width()) {
        // Too wide: cut as the style cuts, and lay that out instead.
        layout.setText(QFontMetrics(cell.font).elidedText(text, cell.textElideMode, room.width()));
        layout.beginLayout();
        line = layout.createLine();
        line.setLineWidth(room.width());
        layout.endLayout();
    }
    const QRect placed =
        QStyle::alignedRect(cell.direction, cell.displayAlignment, QSize(room.width(), int(line.height())), room);
    painter->save();
    painter->setClipRect(cell.rect, Qt::IntersectClip);
    painter->setPen(colour);
    layout.draw(painter, QPointF(room.x(), placed.top()));
    painter->restore();
}

} // namespace ui
