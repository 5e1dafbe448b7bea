#include "platform/window_owner.h"

#include <windows.h>

namespace platform {

void set_native_owner(quintptr window, quintptr owner)
{
    const auto hwnd = reinterpret_cast<HWND>(window);
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, static_cast<LONG_PTR>(owner));
    // The window system reads the owner anew only when the frame changes.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

} // namespace platform
