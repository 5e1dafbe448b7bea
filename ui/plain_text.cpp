#include "ui/plain_text.h"

#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace ui {

void set_plain_tool_tip(QWidget* widget, const QString& text)
{
    widget->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text);
}

} // namespace ui
