#pragma once

#include <QString>

namespace ui {

// Gives a widget the name of the member that holds it, so that actions and
// tests find it with findChild.
template <typename W>
W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace ui
