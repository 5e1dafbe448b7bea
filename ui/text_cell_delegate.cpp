#include "ui/text_cell_delegate.h"

#include "ui/plain_text.h"
#include "ui/role_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace ui {
namespace {

// Enough for the rows of a few screens; a view scrolled further starts anew.
constexpr qsizetype KEPT_TEXTS = 512;

// A cell of one line of plain text, which this delegate lays out itself.
bool plain_text(const QStyleOptionViewItem& cell)
{
    constexpr QStyleOptionViewItem::ViewItemFeatures others =
        QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::WrapText;
    return !(cell.features & others) && !(cell.state & QStyle::State_Editing) && !cell.text.isEmpty() &&
           !cell.text.contains(QChar::LineSeparator) && !cell.text.contains(u'\n');
}

// The room that the style leaves for a cell's text.
QRect text_room(const QStyleOptionViewItem& cell)
{
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return cell.rect.adjusted(margin, 0, -margin, 0);
}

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
    const bool cut = line.naturalTextWidth() > width;
    if (cut) {
        // Too wide: cut as the style cuts, and lay that out instead.
        layout->setText(QFontMetrics(cell.font).elidedText(text, cell.textElideMode, width));
        line = lay();
    }
    laid = {std::move(layout), width, cell.displayAlignment, cell.direction, int(line.height()), cut};
    return laid;
}

void TextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The cell with the focus is the style's, which draws its marker.
    if (!plain_text(cell) || (cell.state & QStyle::State_HasFocus)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    // The cell's own background, then the selection over the whole cell.
    if (cell.backgroundBrush.style() != Qt::NoBrush)
        painter->fillRect(cell.rect, cell.backgroundBrush);
    if (cell.state & QStyle::State_Selected)
        painter->fillRect(cell.rect, cell.palette.brush(group, QPalette::Highlight));
    // Over the background as the style draws it, before the text.
    draw_current_row_marker(painter, cell);
    const QColor colour =
        cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);

    const QRect room = text_room(cell);
    const Laid& laid = laid_out(cell.text, cell, room.width());
    const QRect placed =
        QStyle::alignedRect(cell.direction, cell.displayAlignment, QSize(room.width(), laid.height), room);
    painter->save();
    painter->setClipRect(cell.rect, Qt::IntersectClip);
    painter->setPen(colour);
    laid.layout->draw(painter, QPointF(room.x(), placed.top()));
    painter->restore();
}

bool TextCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    // A text cut to its cell shows whole in its tooltip, unless the model
    // has a tooltip of its own.
    if (event && event->type() == QEvent::ToolTip && index.isValid() && index.data(Qt::ToolTipRole).isNull()) {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        if (plain_text(cell) && laid_out(cell.text, cell, text_room(cell).width()).cut) {
            QToolTip::showText(event->globalPos(), plain_tool_tip(cell.text), view->viewport(), cell.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace ui
