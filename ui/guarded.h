#pragma once

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <utility>

namespace ui {

// Wraps a widget action so that a failure it does not expect ends that
// action only: no exception may unwind through Qt's event loop.
template <typename F>
auto guarded(F action)
{
    return [action = std::move(action)]() {
        try {
            action();
        } catch (const std::exception& e) {
            qWarning("Aktion abgebrochen: %s", e.what());
        } catch (...) {
            qWarning("Aktion abgebrochen");
        }
    };
}

// As above, for an action of `window`, which is ignored while an earlier
// one of the same window still runs: that one waits for the answer to its
// box, and a second click must not ask a second time. The click that came
// again went to the window, which a window manager then raises over the
// box; the box comes back to the front.
template <typename F>
auto guarded(QWidget* window, F action)
{
    return [window = QPointer<QWidget>(window), action = guarded(std::move(action))]() {
        static constexpr char ACTING[] = "lorvu_acting";
        if (!window)
            return;
        if (window->property(ACTING).toBool()) {
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->raise();
                box->activateWindow();
            }
            return;
        }
        window->setProperty(ACTING, true);
        action();
        if (window) // it may have gone while its box was open
            window->setProperty(ACTING, false);
    };
}

} // namespace ui
