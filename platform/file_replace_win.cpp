#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/wide_text_win.h"

#include <QDir>

#include <windows.h>

namespace platform {

std::optional<QString> rename_over(const QString& from, const QString& to)
{
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    return retry_while_busy([&]() -> std::optional<ReplaceFailure> {
        if (MoveFileExW(wide(source), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return std::nullopt;
        const DWORD code = GetLastError();
        // A reader that did not allow deleting holds the target only for a moment.
        const bool busy =
            code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
        return ReplaceFailure{system_message(code), busy};
    });
}

} // namespace platform
