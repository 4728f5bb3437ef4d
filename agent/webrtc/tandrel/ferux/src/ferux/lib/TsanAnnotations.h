// Hand-offs through GLib's main-context queues are invisible to
// ThreadSanitizer (GLib is not instrumented). Code that publishes data to a
// GLib callback on another thread marks the hand-off with these; they are
// empty in every other build.
#ifndef FERUX_LIB_TSANANNOTATIONS_H_
#define FERUX_LIB_TSANANNOTATIONS_H_

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define FERUX_HANDOFF_RELEASE(addr) __tsan_release(static_cast<void*>(addr))
#define FERUX_HANDOFF_ACQUIRE(addr) __tsan_acquire(static_cast<void*>(addr))
#else
#define FERUX_HANDOFF_RELEASE(addr) ((void)(addr))
#define FERUX_HANDOFF_ACQUIRE(addr) ((void)(addr))
#endif

#endif  // FERUX_LIB_TSANANNOTATIONS_H_
