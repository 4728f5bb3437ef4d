/*
 * Cuts clock readings to whole microseconds; intervals need the steady clock, since the system
 * clock can jump when it is adjusted.
 */
#include "rtc_base/time_utils.h"

#include <chrono>

namespace rtc {

int64_t TimeMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t TimeMillis() { return TimeMicros() / kNumMicrosecsPerMillisec; }

int64_t TimeUTCMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace rtc
