#pragma once

#include "platform/error.h"

namespace platform {

// The one failure type of the platform layer.
class PlatformError : public lorvu::Error {
public:
    using lorvu::Error::Error;
};

} // namespace platform
