#pragma once

// For the Windows files of this folder only.

#include <QString>

#include <windows.h>

namespace platform {

// The system's own text for a Windows error code.
inline QString windows_error_text(DWORD code)
{
    wchar_t* buffer = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const QString text = buffer ? QString::fromWCharArray(buffer).trimmed()
                                : QStringLiteral("Fehler %1").arg(static_cast<unsigned long>(code));
    LocalFree(buffer);
    return text;
}

} // namespace platform
