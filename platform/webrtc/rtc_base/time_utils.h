// Process clocks of the engine.
#ifndef PLATFORM_WEBRTC_RTC_BASE_TIME_UTILS_H_
#define PLATFORM_WEBRTC_RTC_BASE_TIME_UTILS_H_

#include <cstdint>

namespace rtc {

constexpr int64_t kNumMillisecsPerSec = 1000;
constexpr int64_t kNumMicrosecsPerSec = 1000000;
constexpr int64_t kNumMicrosecsPerMillisec = 1000;

// Monotonic time (steady clock) since an arbitrary start.
int64_t TimeMicros();
int64_t TimeMillis();
// Wall-clock time: microseconds since 1970-01-01 UTC.
int64_t TimeUTCMicros();

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_TIME_UTILS_H_
