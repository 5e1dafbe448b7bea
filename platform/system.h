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

enum class LineEnd { Lf, CrLf };

// Text files are written with the system's own line ends.
constexpr LineEnd native_line_end()
{
    return is_windows() ? LineEnd::CrLf : LineEnd::Lf;
}

constexpr const char* line_end_text(LineEnd line_end)
{
    return line_end == LineEnd::CrLf ? "\r\n" : "\n";
}

// "Windows", "Darwin" or the kernel's name, as the viewer hand-off expects.
QString system_name();

} // namespace platform
