/*
 * Shows a widget and runs the event loop by hand until a temporary event filter has seen its first
 * paint event.
 */
#include "first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace bench {
namespace {

class FirstPaint : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        // False lets the event go on to the window, which still has to paint itself.
        return false;
    }
};

} // namespace

void show_until_painted(QWidget& window)
{
    FirstPaint first_paint;
    window.installEventFilter(&first_paint);
    window.show();
    while (!first_paint.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.removeEventFilter(&first_paint);
}

} // namespace bench
