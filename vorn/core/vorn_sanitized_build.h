// VORN_SANITIZED_BUILD: defined in builds under a sanitizer, which keep their own memory allocation.
#ifndef VORN_CORE_VORN_SANITIZED_BUILD_H
#define VORN_CORE_VORN_SANITIZED_BUILD_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_SANITIZED_BUILD 1
#endif

#endif
