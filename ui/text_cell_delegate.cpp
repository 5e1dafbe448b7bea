#include "ui/text_cell_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace ui {
namespace {

// Enough for the rows of a few screens; a view scrolled further starts anew.
constexpr qsizetype KEPT_TEXTS = 512;

} // namespace

const TextCellDelegate::Laid& TextCellDelegate::laid_out(const QString& text, const QStyleOptionViewItem& cell,
                                                         int width) const
{
    if (cell.font != m_font || m_laid.size() >= KEPT_TEXTS) {
        m_laid.clear();
        m_font = cell.font;
    }
    Laid& laid = m_laid[text];
    if (laid.layout && laid.width == width && laid.alignment == cell.displayAlignment &&
        laid.direction == cell.direction)
        return laid;

    QTextOption text_option;
    text_option.setWrapMode(QTextOption::ManualWrap);
    text_option.setTextDirection(cell.direction);
    text_option.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
    auto layout = std::make_unique<QTextLayout>(text, cell.font);
    layout->setTextOption(text_option);
    const auto lay = [&layout, width] {
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLineWidth(width);
        layout->endLayout();
        return line;
    };
    QTextLine line = lay();
    if (line.naturalTextWidth() > width) {
        // Too wide: cut as the style cuts, and lay that out instead.
        layout->setText(QFontMetrics(cell.font).elidedText(text, cell.textElideMode, width));
        line = lay();
    }
    laid = {std::move(layout), width, cell.displayAlignment, cell.direction, int(line.height())};
    return laid;
}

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
    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    // The cell's own background, then the selection over the whole cell.
    if (cell.backgroundBrush.style() != Qt::NoBrush)
        painter->fillRect(cell.rect, cell.backgroundBrush);
    if (cell.state & QStyle::State_Selected)
        painter->fillRect(cell.rect, cell.palette.brush(group, QPalette::Highlight));
    const QString text = cell.text;
    const QRect text_rect = cell.rect;
    const QColor colour =
        cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = text_rect.adjusted(margin, 0, -margin, 0);
    const Laid& laid = laid_out(text, cell, room.width());
    const QRect placed =
        QStyle::alignedRect(cell.direction, cell.displayAlignment, QSize(room.width(), laid.height), room);
    painter->save();
    painter->setClipRect(cell.rect, Qt::IntersectClip);
    painter->setPen(colour);
    laid.layout->draw(painter, QPointF(room.x(), placed.top()));
    painter->restore();
}

} // namespace ui
