#include "rtc_base/platform_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace rtc {

void SetThreadName(pthread_t thread, const char* name) {
  // pthread_setname_np refuses names longer than 15 bytes instead of cutting.
  char truncated[16];
  std::strncpy(truncated, name, sizeof(truncated) - 1);
  truncated[sizeof(truncated) - 1] = '\0';
  pthread_setname_np(thread, truncated);
}

void SetCurrentThreadName(const char* name) { SetThreadName(pthread_self(), name); }

void SetCurrentThreadPriority(ThreadPriority priority) {
  int nice_value = 0;
  switch (priority) {
    case ThreadPriority::kHigh: nice_value = -5; break;
    case ThreadPriority::kLow: nice_value = 5; break;
    case ThreadPriority::kNormal: return;
  }
  // On Linux the nice value is per thread when addressed by thread id.
  const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, tid, nice_value);
}

}  // namespace rtc
