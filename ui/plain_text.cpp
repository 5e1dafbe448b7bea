#include "ui/plain_text.h"

#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace ui {

void set_plain_tool_tip(QWidget* widget, const QString& text)
{
    widget->setToolTip(plain_tool_tip(text));
}

QString plain_tool_tip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

} // namespace ui
