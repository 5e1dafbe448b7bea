#pragma once

#include <QString>

namespace platform {

// The text as the wide-character functions of Windows take it: QString's
// UTF-16 code units, null-terminated, are what they read.
inline const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

} // namespace platform
