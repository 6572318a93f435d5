// Clang thread-safety annotations; no-ops for other compilers. They are
// checked only on types marked CAPABILITY (korvane::Mutex in base/mutex.h), so
// every lock that guards annotated state is a korvane::Mutex.
//
// Data: GUARDED_BY(mu) on a field, PT_GUARDED_BY(mu) on a pointer whose
// pointee mu guards. Functions: EXCLUSIVE_LOCKS_REQUIRED(mu) when the caller
// holds mu, LOCKS_EXCLUDED(mu) when the function takes mu itself. Lock order:
// ACQUIRED_BEFORE / ACQUIRED_AFTER on the mutex. The rest is for lock types
// (CAPABILITY, SCOPED_CAPABILITY, ACQUIRE, RELEASE, TRY_ACQUIRE,
// ASSERT_CAPABILITY) and, rarely, NO_THREAD_SAFETY_ANALYSIS for a function
// the analysis cannot follow (say why where it is used).
#pragma once

#if defined(__clang__)
#define KORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KORVANE_THREAD_ANNOTATION(x)
#endif

#define GUARDED_BY(x) KORVANE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) KORVANE_THREAD_ANNOTATION(pt_guarded_by(x))
#define EXCLUSIVE_LOCKS_REQUIRED(...) \
  KORVANE_THREAD_ANNOTATION(exclusive_locks_required(__VA_ARGS__))
#define LOCKS_EXCLUDED(...) KORVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) KORVANE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KORVANE_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

#define CAPABILITY(x) KORVANE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KORVANE_THREAD_ANNOTATION(scoped_lockable)
#define ACQUIRE(...) KORVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KORVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KORVANE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) KORVANE_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS KORVANE_THREAD_ANNOTATION(no_thread_safety_analysis)
