#include "platform/native_icon.h"
#include "platform/wide_text_win.h"

#include <QHash>

#include <windows.h>

namespace platform {
namespace {

struct IconPair {
    HICON big = nullptr;
    HICON small = nullptr;
};

// Every window shows the same icon, so each file's handles are loaded once
// and shared; loading per window would leak two handles for each.
IconPair icons_for(const QString& ico_path)
{
    static QHash<QString, IconPair> loaded;
    if (const auto found = loaded.constFind(ico_path); found != loaded.constEnd())
        return *found;
    const auto* path = wide(ico_path);
    const int big = GetSystemMetrics(SM_CXICON);
    const int small = GetSystemMetrics(SM_CXSMICON);
    IconPair pair{static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, big, big, LR_LOADFROMFILE)),
                  static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, small, small, LR_LOADFROMFILE))};
    if (!pair.big || !pair.small) {
        // Not kept: the file may be readable on the next try.
        if (pair.big)
            DestroyIcon(pair.big);
        if (pair.small)
            DestroyIcon(pair.small);
        return {};
    }
    loaded.insert(ico_path, pair);
    return pair;
}

} // namespace

bool set_native_window_icon(quintptr window_id, const QString& ico_path)
{
    const IconPair icons = icons_for(ico_path);
    if (!icons.big || !icons.small)
        return false;
    const auto hwnd = reinterpret_cast<HWND>(window_id);
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small));
    return true;
}

} // namespace platform
