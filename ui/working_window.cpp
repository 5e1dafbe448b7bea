#include "ui/working_window.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>

namespace ui {
namespace {

// Lives as a child of the main window, so that it goes when the main window's
// children go, and takes the working windows with it.
class WorkingWindows : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WorkingWindows() override
    {
        for (const QPointer<QWidget>& window : std::as_const(windows))
            delete window.data();
    }
    QList<QPointer<QWidget>> windows;

protected:
    // Not being the main window's children, the windows would open wherever
    // the window manager puts new windows; they open over the main window,
    // as its children did, and on the screen.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            window->removeEventFilter(this);
            if (!window->testAttribute(Qt::WA_Moved))
                place_over(window, static_cast<QWidget*>(parent()));
        }
        return false;
    }

private:
    static void place_over(QWidget* window, const QWidget* mainwindow)
    {
        // The window has no frame yet: it will get one like the main window's.
        const QSize frame = mainwindow->frameGeometry().size() - mainwindow->geometry().size();
        QRect place(QPoint(), window->size() + frame);
        place.moveCenter(mainwindow->frameGeometry().center());
        if (const QScreen* screen = mainwindow->screen()) {
            const QRect room = screen->availableGeometry();
            place.moveRight(std::min(place.right(), room.right()));
            place.moveBottom(std::min(place.bottom(), room.bottom()));
            place.moveLeft(std::max(place.left(), room.left()));
            place.moveTop(std::max(place.top(), room.top()));
        }
        window->move(place.topLeft());
    }
};

WorkingWindows* registry(const QWidget* mainwindow)
{
    return mainwindow->findChild<WorkingWindows*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void belong_to(QWidget* window, QWidget* mainwindow)
{
    if (!mainwindow)
        return;
    WorkingWindows* windows = registry(mainwindow);
    if (!windows)
        windows = new WorkingWindows(mainwindow);
    windows->windows.removeAll(nullptr);
    windows->windows.append(window);
    window->installEventFilter(windows);
}

QList<QWidget*> working_windows(const QWidget* mainwindow)
{
    QList<QWidget*> found;
    if (const WorkingWindows* windows = registry(mainwindow)) {
        for (const QPointer<QWidget>& window : windows->windows) {
            if (window)
                found.append(window);
        }
    }
    return found;
}

} // namespace ui

#include "working_window.moc"
