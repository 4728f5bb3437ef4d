// webrtc::RateStatistics: the byte rate over a sliding window of whole
// milliseconds, kept in one bucket per millisecond. Not thread-safe.
#ifndef PLATFORM_WEBRTC_RTC_BASE_RATE_STATISTICS_H_
#define PLATFORM_WEBRTC_RTC_BASE_RATE_STATISTICS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

class RateStatistics {
 public:
  // Rates are in `scale` units per second per byte: 8000 gives bit/s for a
  // window counted in milliseconds.
  RateStatistics(int64_t max_window_ms, float scale);

  // Adds `count` bytes at `now_ms`; times must not go back.
  void Update(size_t count, int64_t now_ms);
  // The rate over the current window ending at `now_ms`.
  uint64_t Rate(int64_t now_ms);
  // Sum of the counts within the window ending at `now_ms`.
  uint64_t Sum(int64_t now_ms);
  // A new window of 1 to max_window_ms milliseconds; false otherwise.
  bool SetWindowSize(int64_t window_size_ms, int64_t now_ms);
  int64_t window_size_ms() const { return current_window_ms_; }
  void Reset();

 private:
  // Drops the buckets that fall out of the window ending at `now_ms`.
  void EraseOld(int64_t now_ms);

  const int64_t max_window_ms_;
  const float scale_;
  // Ring indexed by time modulo max_window_ms_; empty until the first count.
  std::vector<uint64_t> buckets_;
  uint64_t accumulated_ = 0;     // sum of the buckets in the window
  int64_t oldest_time_ms_ = -1;  // oldest time still counted; -1: empty
  int64_t current_window_ms_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_RATE_STATISTICS_H_
