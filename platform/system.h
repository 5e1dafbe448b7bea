#pragma once

#include <QString>

// The one place that asks which operating system this is.
namespace platform {

constexpr bool is_windows()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

// "Windows", "Darwin" or the kernel's name, as the viewer hand-off expects.
QString system_name();

} // namespace platform
