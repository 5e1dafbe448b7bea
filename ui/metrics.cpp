#include "ui/metrics.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QtEndian>

namespace ui {

int average_character_width(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    if (os2.size() >= 4 && raw.unitsPerEm() > 0) {
        const qint16 units = qFromBigEndian<qint16>(os2.constData() + 2); // xAvgCharWidth
        if (units > 0)
            return qRound(units * raw.pixelSize() / raw.unitsPerEm());
    }
    return QFontMetrics(font).averageCharWidth();
}

int character_width(const QWidget* widget, int characters)
{
    const QFontMetrics fm = widget->fontMetrics();
    const QSize content(average_character_width(widget->font()) * characters, fm.height());
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.rect = edit->rect();
        opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        // QLineEdit's own inner margin on each side.
        const QSize with_margins = content + QSize(2 * 2, 0);
        return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, with_margins, edit).width();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        return button->style()->sizeFromContents(QStyle::CT_PushButton, &opt, content, button).width();
    }
    return content.width();
}

void set_width_in_characters(QWidget* widget, int characters)
{
    widget->setFixedWidth(character_width(widget, characters));
}

} // namespace ui
