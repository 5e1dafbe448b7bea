#pragma once

#include <QString>

class QWidget;

namespace ui {

// The folder of the program's resource files, joined with the relative
// path. The installed build has its own resource folder; run from a build
// or source tree, the current working directory serves instead.
QString resource_path(const QString& relative_path);

// Gives the window the program icon (lorvu.ico). Never fails for its
// caller: a missing file is passed over in silence, a failure to read the
// image becomes the line "Icon-Ladefehler: {e}" on standard output.
void set_window_icon(QWidget* window);

} // namespace ui
