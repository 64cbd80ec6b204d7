#pragma once
// Hand-overs between threads that the work-stealing pool's library makes on our behalf.
// The library is not built for ThreadSanitizer, which therefore cannot see them; under
// the sanitizer these announce them (a release before work is handed on, an acquire
// where it is taken up), elsewhere they are nothing.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define RHOMBEL_HANDOVER_RELEASE(p) __tsan_release(p)
#define RHOMBEL_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
#else
#define RHOMBEL_HANDOVER_RELEASE(p) ((void)(p))
#define RHOMBEL_HANDOVER_ACQUIRE(p) ((void)(p))
#endif
