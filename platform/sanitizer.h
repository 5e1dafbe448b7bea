#pragma once

// LORVU_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, whose
// shadow memory and kept freed memory change what memory limits mean. GCC
// and clang say so each in their own way.
#if defined(__SANITIZE_ADDRESS__)
#define LORVU_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LORVU_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef LORVU_ADDRESS_SANITIZER
#define LORVU_ADDRESS_SANITIZER 0
#endif
