#pragma once

#include "platform/sanitizer.h"

// True in a build with AddressSanitizer, which runs a few times slower and
// keeps freed memory for a while: timings and memory peaks are not those
// of the program as shipped.
constexpr bool sanitized()
{
#if LORVU_ADDRESS_SANITIZER
    return true;
#else
    return false;
#endif
}
