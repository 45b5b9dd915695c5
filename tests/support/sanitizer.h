// Whether this build runs under AddressSanitizer (the sanitize preset), whose
// run-time makes system calls of its own and checks for leaks at exit.
// GCC says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TORNAVEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORNAVEL_TEST_ASAN 1
#endif
#endif

#ifdef TORNAVEL_TEST_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
