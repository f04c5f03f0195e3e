#pragma once

// Whether this build runs under AddressSanitizer, whose allocator takes the place of glibc's:
// gcc names it with a macro, clang only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define MK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MK_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(MK_ADDRESS_SANITIZER)
inline constexpr bool kMkAddressSanitizer = true;
#else
inline constexpr bool kMkAddressSanitizer = false;
#endif
