#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

namespace platform {

QString system_message(std::uint32_t code)
{
    const char* text = std::strerror(static_cast<int>(code));
    return text ? QString::fromLocal8Bit(text) : unknown_error_text(code);
}

bool means_no_room(std::uint32_t code)
{
    return code == ENOSPC || code == EDQUOT;
}

QString error_text(const std::error_code& ec)
{
    return QString::fromLocal8Bit(ec.message());
}

} // namespace platform
