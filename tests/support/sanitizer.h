// Whether this test program is built with AddressSanitizer or ThreadSanitizer: GCC
// says so with __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__, clang through
// __has_feature. Checks that a sanitizer changes (resident size, crashes under a
// limited address space) read VELMOR_TEST_SANITIZED.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMOR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMOR_TEST_SANITIZED 1
#endif
#endif
