#pragma once

#include <QString>

#include <optional>

namespace platform {

// Hands a file to the desktop's viewer for its type. On Windows the
// desktop's default action opens it and this returns at once; elsewhere
// "open" (macOS) or "xdg-open" runs with the path as its one argument,
// without a shell, and this waits for it. Its exit status is ignored.
// Gives the failure's text when the viewer could not be started.
std::optional<QString> open_in_viewer(const QString& path);

} // namespace platform
