#include "platform/error_text.h"

#include <cerrno>
#include <windows.h>

namespace platform {
namespace {

// The Win32 code that stands behind an errno value of the C library, for
// the values that file operations give.
DWORD win32_code(int value)
{
    switch (value) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTDIR:
        return ERROR_DIRECTORY;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBUSY:
        return ERROR_BUSY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EMFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
        return ERROR_IO_DEVICE;
    default:
        return ERROR_SUCCESS;
    }
}

} // namespace

QString system_message(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    // Language 0: the user's language, then the system's.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    LocalFree(buffer);
    return text.isEmpty() ? unknown_error_text(code) : text;
}

bool means_no_room(std::uint32_t code)
{
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

QString error_text(const std::error_code& ec)
{
    if (ec.category() == std::system_category())
        return system_message(static_cast<std::uint32_t>(ec.value()));
    if (ec.category() == std::generic_category()) {
        if (const DWORD code = win32_code(ec.value()); code != ERROR_SUCCESS)
            return system_message(code);
    }
    return QString::fromLocal8Bit(ec.message());
}

} // namespace platform
