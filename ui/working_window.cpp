#include "ui/working_window.h"

#include "ui/icon.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace ui {
namespace {

// The window system's figure: a widget's may not yet have caught up with
// the frame that the window manager has put around it.
QRect frame_of(const QWidget* window)
{
    return window->windowHandle() ? window->windowHandle()->frameGeometry() : window->frameGeometry();
}

// A window larger than the screen's room opens as large as the room is,
// frame and all; its layout gives way (tables and lists first).
void fit_into(QWidget* window, const QMargins& frame, const QRect& room)
{
    if (!room.isValid())
        return;
    const QSize most = room.size().shrunkBy(frame).expandedTo(window->minimumSizeHint());
    if (window->width() > most.width() || window->height() > most.height())
        window->resize(window->size().boundedTo(most));
}

// Fits the main window once, when it is first shown.
class FitOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            window->removeEventFilter(this);
            const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
            fit_into(window, frame, window->screen() ? window->screen()->availableGeometry() : QRect());
            deleteLater();
        }
        return false;
    }
};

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
    void place_over(QWidget* window, const QWidget* mainwindow) const
    {
        // Where the window system knows the frame before the window is shown
        // (Windows), it is the window's own; elsewhere it will be like the
        // main window's.
        QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
        if (frame.isNull() && mainwindow->windowHandle())
            frame = mainwindow->windowHandle()->frameMargins();
        const QRect room = mainwindow->screen() ? mainwindow->screen()->availableGeometry() : QRect();
        fit_into(window, frame, room);
        QRect place(QPoint(), window->size().grownBy(frame));
        place.moveCenter(frame_of(mainwindow).center());

        // A window that would cover another one (of any kind: three of them
        // have the same size) steps down and to the right, by about a title
        // bar, so that the one below it stays in sight.
        const int step = std::max(frame.top(), 2 * window->fontMetrics().height());
        for (int tries = 0; tries < 100 && covers_another(window, place.topLeft(), step / 2); ++tries) {
            place.translate(step, step);
            if (room.isValid() && (place.right() > room.right() || place.bottom() > room.bottom()))
                place.moveTopLeft(room.topLeft());
        }
        if (room.isValid()) {
            place.moveRight(std::min(place.right(), room.right()));
            place.moveBottom(std::min(place.bottom(), room.bottom()));
            place.moveLeft(std::max(place.left(), room.left()));
            place.moveTop(std::max(place.top(), room.top()));
        }
        // The geometry of the window without its frame.
        window->setGeometry(QRect(place.topLeft() + QPoint(frame.left(), frame.top()), window->size()));
    }

    bool covers_another(const QWidget* window, const QPoint& frame_position, int near) const
    {
        for (const QPointer<QWidget>& other : windows) {
            if (other && other != window && other->isVisible() &&
                (frame_of(other).topLeft() - frame_position).manhattanLength() < near)
                return true;
        }
        return false;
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

void fit_when_shown(QWidget* window)
{
    window->installEventFilter(new FitOnShow(window));
}

void set_up_working_window(QWidget* window, QWidget* mainwindow, const QString& name, const QString& title, QSize size)
{
    belong_to(window, mainwindow);
    window->setObjectName(name);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    ui::set_window_icon(window);
    window->resize(size);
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
