/*
 * Admits a packet by adding its size to the bytes already in the window and comparing the
 * resulting bit rate with the maximum. Refused packets are not counted, so they do not delay later
 * ones. The check and the count share one lock, so two threads cannot claim the same budget.
 */
#include "rtc_base/rate_limiter.h"

#include "system_wrappers/clock.h"

namespace webrtc {

RateLimiter::RateLimiter(Clock* clock, int64_t max_window_ms) : clock_(clock), current_rate_(max_window_ms, 8000.0f) {}

bool RateLimiter::TryUseRate(size_t packet_size_bytes) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  std::lock_guard<std::mutex> lock(mutex_);
  // Rate over the window with this packet counted: bits * 1000 / window_ms.
  const uint64_t bytes = current_rate_.Sum(now_ms) + packet_size_bytes;
  // 125000 bytes in a 1000 ms window give 1000000 bit/s; a rate equal to the maximum passes.
  const uint64_t proposed_bps = bytes * 8000 / static_cast<uint64_t>(current_rate_.window_size_ms());
  if (proposed_bps > max_rate_bps_) return false;
  current_rate_.Update(packet_size_bytes, now_ms);
  return true;
}

void RateLimiter::SetMaxRate(uint32_t max_rate_bps) {
  std::lock_guard<std::mutex> lock(mutex_);
  max_rate_bps_ = max_rate_bps;
}

bool RateLimiter::SetWindowSize(int64_t window_size_ms) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  std::lock_guard<std::mutex> lock(mutex_);
  return current_rate_.SetWindowSize(window_size_ms, now_ms);
}

}  // namespace webrtc
