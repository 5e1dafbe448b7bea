#include "ui/accessible.h"

#include "platform/qt_version.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace ui {
namespace {

// Asked for each class of a widget from its own upwards, before Qt's
// factory; a window of a class of the program comes here as a QWidget.
QAccessibleInterface* window_interface(const QString& class_name, QObject* object)
{
    if (class_name != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

} // namespace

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

void announce(QWidget* source, const QString& text)
{
#if LORVU_QT_HAS_ANNOUNCEMENT
    QAccessibleAnnouncementEvent event(source, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&event);
#else
    // AT-SPI reads the alert's source, whose text is the same.
    Q_UNUSED(text);
    QAccessibleEvent alert(source, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
#endif
}

void give_windows_their_role()
{
    QAccessible::installFactory(window_interface);
}

} // namespace ui
