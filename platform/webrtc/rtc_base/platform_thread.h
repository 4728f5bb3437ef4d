// Thread helpers of the engine.
#ifndef PLATFORM_WEBRTC_RTC_BASE_PLATFORM_THREAD_H_
#define PLATFORM_WEBRTC_RTC_BASE_PLATFORM_THREAD_H_

#include <pthread.h>

namespace rtc {

enum class ThreadPriority { kLow, kNormal, kHigh };

// Names the calling thread as the kernel lists it (/proc/self/task/*/comm):
// Linux keeps at most 15 bytes, so longer names are cut to 15.
void SetCurrentThreadName(const char* name);
// The same for another thread of this process.
void SetThreadName(pthread_t thread, const char* name);
// Best effort: moves the calling thread's nice value for kHigh and kLow;
// without the right to do so the thread keeps its priority.
void SetCurrentThreadPriority(ThreadPriority priority);

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_PLATFORM_THREAD_H_
