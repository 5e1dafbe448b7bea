#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

// The X desktop that a test runs on (a virtual display of its own with a
// window manager, also under Wine), used and seen from outside the program:
// input goes through the X server as a user's does, so the window manager
// treats it as the user's, which QTest's events, delivered inside the
// program, are not. Needs xdotool, xprop and wmctrl.
namespace x_desktop {

// Whether the tools are there; a test that needs them fails without.
bool available();

void click(const QWidget* widget, QPoint at = QPoint(-1, -1)); // default: the widget's centre
void keys(const QString& keys);                                // as xdotool names them: "Delete", "alt+F4"
void type(const QString& text);
// Asks the window manager to close the window with this title, as its close
// button does, whichever window has the focus.
void close(const QString& title);

// What the window manager shows: the title of the active window, of the
// window on top, and of those that demand attention.
struct Windows {
    QString active;
    QString top;
    QStringList demanding_attention;
    QStringList stacking; // bottom to top
};
Windows windows();

} // namespace x_desktop
