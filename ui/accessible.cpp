#include "ui/accessible.h"

#include "platform/qt_version.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPersistentModelIndex>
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

class CurrentKeeper : public QObject {
    Q_OBJECT

public:
    explicit CurrentKeeper(QAbstractItemView* view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
        // Also a cell made current from outside, as after a deletion by
        // the window's button.
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
            if (current.isValid() && !m_view->hasFocus())
                keep();
        });
        if (!view->hasFocus())
            keep();
    }

    QModelIndex kept() const { return m_kept; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Before the view's own handling: back in, the view then goes on
        // from the kept cell instead of the first one.
        if (watched == m_view) {
            if (event->type() == QEvent::FocusOut)
                keep();
            else if (event->type() == QEvent::FocusIn && m_kept.isValid() && !m_view->currentIndex().isValid())
                m_view->selectionModel()->setCurrentIndex(m_kept, QItemSelectionModel::NoUpdate);
        }
        return false;
    }

private:
    void keep()
    {
        const QModelIndex current = m_view->currentIndex();
        if (!current.isValid())
            return;
        m_kept = current;
        m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }

    QAbstractItemView* m_view;
    // Follows the rows as they move; gone with its row or a new model.
    QPersistentModelIndex m_kept;
};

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

void current_only_with_focus(QAbstractItemView* view)
{
    new CurrentKeeper(view);
}

QModelIndex current_cell(const QAbstractItemView* view)
{
    if (view->currentIndex().isValid())
        return view->currentIndex();
    const auto* keeper = view->findChild<CurrentKeeper*>(QString(), Qt::FindDirectChildrenOnly);
    return keeper ? keeper->kept() : QModelIndex();
}

} // namespace ui

#include "accessible.moc"
