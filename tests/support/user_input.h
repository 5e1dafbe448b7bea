#pragma once

#include <QTest>
#include <QWidget>
#include <QWindow>

// A click as the window system delivers it, so that Qt's modality applies:
// a click sent straight to the widget would reach it even in a blocked window.
inline void user_click(QWidget* widget)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}
