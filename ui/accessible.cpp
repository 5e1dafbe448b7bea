#include "ui/accessible.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace ui {

QString spoken(const QLabel* label)
{
    QString text = label->text().trimmed();
    if (text.endsWith(u':'))
        text.chop(1);
    return text;
}

void label_for(QLabel* label, QWidget* control)
{
    label->setBuddy(control);
    control->setAccessibleName(spoken(label));
}

void press_on_return(QPushButton* button)
{
    // Outside a dialog an auto-default button takes Return only while it
    // has the focus; it becomes nobody's default button.
    button->setAutoDefault(true);
}

} // namespace ui
