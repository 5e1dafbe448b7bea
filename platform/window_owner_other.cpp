#include "platform/window_owner.h"

namespace platform {

void set_native_owner(quintptr, quintptr) {}

} // namespace platform
