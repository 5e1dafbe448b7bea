#pragma once

#include <QDebug>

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

} // namespace ui
