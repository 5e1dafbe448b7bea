#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

namespace ui {

// What every working window is from its first line: it belongs to
// mainwindow (below), is named `name` (its objectName), goes when closed,
// and has its title, the program icon and its first size.
void set_up_working_window(QWidget* window, QWidget* mainwindow, const QString& name, const QString& title, QSize size);

// Makes window a top-level window that belongs to mainwindow: it is deleted
// with the main window, without a close event of its own. It is not made a
// child of the main window, because Qt's window modality blocks a whole
// family of windows: a dialog modal to one working window, or to the main
// window, would block every other window as well.
void belong_to(QWidget* window, QWidget* mainwindow);

// The main window, larger than the screen's room, opens as large as the
// room is when it is first shown; working windows do so by themselves.
void fit_when_shown(QWidget* window);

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
