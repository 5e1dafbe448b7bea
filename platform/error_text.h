#pragma once

#include <QString>

#include <cstdint>
#include <system_error>

namespace platform {

// The system's own text for one of its error numbers (errno here, a Win32
// or HRESULT code on Windows), in the user's language.
QString system_message(std::uint32_t code);

// True for the codes that say the disk, or the user's share of it, is full.
bool means_no_room(std::uint32_t code);

// The text for a code the system has no message for: "Fehler 0x" and eight
// hex digits, unsigned, as Windows documents its codes.
QString unknown_error_text(std::uint32_t code);

// The system's text for a failure reported through std::error_code. On
// Windows the C++ library's own texts are English whatever the system's
// language, so the text comes from the system instead.
QString error_text(const std::error_code& ec);

} // namespace platform
