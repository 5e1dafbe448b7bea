#include "platform/native_icon.h"

namespace platform {

bool set_native_window_icon(quintptr, const QString&)
{
    return true;
}

} // namespace platform
