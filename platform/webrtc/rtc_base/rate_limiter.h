// webrtc::RateLimiter: admits traffic (e.g. retransmissions) only while the
// rate over a sliding window stays within a maximum. Thread-safe.
#ifndef PLATFORM_WEBRTC_RTC_BASE_RATE_LIMITER_H_
#define PLATFORM_WEBRTC_RTC_BASE_RATE_LIMITER_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

#include "rtc_base/rate_statistics.h"

namespace webrtc {

class Clock;

class RateLimiter {
 public:
  // `clock` (not owned) outlives the limiter. The window starts at, and can
  // never exceed, `max_window_ms`. The maximum rate starts unlimited.
  RateLimiter(Clock* clock, int64_t max_window_ms);
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // Uses `packet_size_bytes` of the budget and returns true, or returns
  // false (using nothing) when that would take the rate over the window
  // above the maximum.
  bool TryUseRate(size_t packet_size_bytes);
  void SetMaxRate(uint32_t max_rate_bps);
  // False (and nothing changes) for a window outside 1..max_window_ms.
  bool SetWindowSize(int64_t window_size_ms);

 private:
  Clock* const clock_;  // not owned

  std::mutex mutex_;
  RateStatistics current_rate_;                                   // guarded by mutex_
  uint32_t max_rate_bps_ = std::numeric_limits<uint32_t>::max();  // guarded by mutex_
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_RATE_LIMITER_H_
