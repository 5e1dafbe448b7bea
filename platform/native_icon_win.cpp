#include "platform/native_icon.h"

#include <windows.h>

namespace platform {

bool set_native_window_icon(quintptr window_id, const QString& ico_path)
{
    const auto hwnd = reinterpret_cast<HWND>(window_id);
    const auto* path = reinterpret_cast<const wchar_t*>(ico_path.utf16());
    const int big = GetSystemMetrics(SM_CXICON);
    const int small = GetSystemMetrics(SM_CXSMICON);
    auto* big_icon = static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, big, big, LR_LOADFROMFILE));
    auto* small_icon = static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, small, small, LR_LOADFROMFILE));
    if (!big_icon || !small_icon)
        return false;
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
    return true;
}

} // namespace platform
