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

// Where a file that belongs to the program lies: `installed`, relative to
// the program's folder; or, for a program that runs in the build tree that
// it was built in (in a folder directly below its top), `built`, relative to
// that tree. An installed program never looks into folders of the build's
// layout. Windows builds and installs everything beside the program.
QString program_file(const QString& installed, const QString& built);

} // namespace platform
