#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

// Makes the window Qt's active one at once, whatever the window system says
// (see platform/qt_version.h for why the deprecated call stays).
inline void make_active(QWidget* window)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(window);
    QT_WARNING_POP
}

// A click as the window system delivers it, so that Qt's modality applies:
// a click sent straight to the widget would reach it even in a blocked window.
inline void user_click(QWidget* widget)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}
