#include "ui/working_window.h"

#include <QPointer>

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
