#pragma once

#include "platform/system.h"

#include <QString>

namespace platform {

// Makes an ICO file the window's own icon through the system (title bar and
// taskbar on Windows). Gives false when that failed; where the system has
// no native ICO icon it does nothing and gives true.
constexpr bool has_native_window_icon()
{
    return is_windows();
}

bool set_native_window_icon(quintptr window_id, const QString& ico_path);

} // namespace platform
