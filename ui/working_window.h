#pragma once

#include <QList>
#include <QWidget>

namespace ui {

// Makes window a top-level window that belongs to mainwindow: it is deleted
// with the main window, without a close event of its own. It is not made a
// child of the main window, because Qt's window modality blocks a whole
// family of windows: a dialog modal to one working window, or to the main
// window, would block every other window as well.
void belong_to(QWidget* window, QWidget* mainwindow);

// The windows that belong to mainwindow and are still there, oldest first.
QList<QWidget*> working_windows(const QWidget* mainwindow);

template <typename W>
QList<W*> working_windows_of(const QWidget* mainwindow)
{
    QList<W*> found;
    for (QWidget* window : working_windows(mainwindow)) {
        if (auto* w = qobject_cast<W*>(window))
            found.append(w);
    }
    return found;
}

} // namespace ui
