#include "platform/error_text.h"

#include <cstring>

namespace platform {

QString system_message(std::uint32_t code)
{
    const char* text = std::strerror(static_cast<int>(code));
    return text ? QString::fromLocal8Bit(text) : unknown_error_text(code);
}

QString error_text(const std::error_code& ec)
{
    return QString::fromLocal8Bit(ec.message());
}

} // namespace platform
