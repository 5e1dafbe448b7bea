#pragma once

// True in a build with AddressSanitizer, which runs a few times slower and
// keeps freed memory for a while: timings and memory peaks are not those
// of the program as shipped.
constexpr bool sanitized()
{
#ifdef __SANITIZE_ADDRESS__
    return true;
#else
    return false;
#endif
}
