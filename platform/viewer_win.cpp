#include "platform/error_text.h"
#include "platform/viewer.h"
#include "platform/wide_text_win.h"

#include <QDir>

// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace platform {

std::optional<QString> open_in_viewer(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    // The desktop's default action for the file type; returns once the
    // shell has taken the request.
    SetLastError(ERROR_SUCCESS);
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide(native), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32)
        return std::nullopt;
    DWORD code = GetLastError();
    // The shell's own codes below 32 are Win32 codes, except "no association".
    if (code == ERROR_SUCCESS)
        code = result == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION : DWORD(result);
    return system_message(code);
}

} // namespace platform
