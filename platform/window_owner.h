#pragma once

#include <QtGlobal>

namespace platform {

// Makes the top-level `window` an owned window of the top-level `owner` as
// the window system counts owners (0: owned by none). Windows keeps an
// owned window above its owner, and X window managers run under Wine see
// the two as one family. Where windows have no owners that the program
// sets (X11 through Qt, which puts all of a program's windows in one
// group), it does nothing.
void set_native_owner(quintptr window, quintptr owner);

} // namespace platform
