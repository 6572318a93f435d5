// Clang thread-safety annotations; no-ops for other compilers.
#pragma once

#if defined(__clang__)
#define KORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
// Expands to nothing, so the annotation's arguments never reach other compilers.
#define KORVANE_THREAD_ANNOTATION(x)
#endif

#define GUARDED_BY(x) KORVANE_THREAD_ANNOTATION(guarded_by(x))
// Variadic, so that one annotation can name several locks, as can the two macros below.
#define EXCLUSIVE_LOCKS_REQUIRED(...) \
  KORVANE_THREAD_ANNOTATION(exclusive_locks_required(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) KORVANE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define LOCKS_EXCLUDED(...) KORVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
