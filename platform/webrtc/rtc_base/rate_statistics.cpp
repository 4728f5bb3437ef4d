/*
 * Keeps a running sum beside the ring of buckets, so a query pays only for expiring old
 * milliseconds. Updates, queries and window changes go through EraseOld, which subtracts what
 * leaves the window.
 */
#include "rtc_base/rate_statistics.h"

#include <algorithm>

#include "rtc_base/checks.h"

namespace webrtc {

RateStatistics::RateStatistics(int64_t max_window_ms, float scale)
    : max_window_ms_(max_window_ms), scale_(scale), current_window_ms_(max_window_ms) {
  RTC_CHECK_GT(max_window_ms, 0);
}

void RateStatistics::Reset() {
  std::fill(buckets_.begin(), buckets_.end(), 0);
  accumulated_ = 0;
  oldest_time_ms_ = -1;
}

void RateStatistics::EraseOld(int64_t now_ms) {
  // With -1 the ring may still be unallocated, so the loop below must not index it.
  if (oldest_time_ms_ < 0) return;
  // The window includes now_ms: 1000 ms ending at 5000 starts at 4001.
  const int64_t new_oldest = now_ms - current_window_ms_ + 1;
  // Also taken after the window grows; counts already dropped do not come back.
  if (new_oldest <= oldest_time_ms_) return;
  // A gap of a full ring leaves no live bucket, so one clear replaces a loop as long as the gap.
  if (new_oldest - oldest_time_ms_ >= max_window_ms_) {
    Reset();
    oldest_time_ms_ = new_oldest;
    return;
  }
  for (int64_t t = oldest_time_ms_; t < new_oldest; ++t) {
    uint64_t& bucket = buckets_[static_cast<size_t>(t % max_window_ms_)];
    accumulated_ -= bucket;
    bucket = 0;
  }
  oldest_time_ms_ = new_oldest;
}

void RateStatistics::Update(size_t count, int64_t now_ms) {
  // Many statistics never count anything (a stream that is never asked
  // to retransmit): the buckets come with the first count.
  if (buckets_.empty()) buckets_.assign(static_cast<size_t>(max_window_ms_), 0);
  if (oldest_time_ms_ < 0) oldest_time_ms_ = now_ms;
  EraseOld(now_ms);
  if (now_ms < oldest_time_ms_) return;  // time went back beyond the window
  buckets_[static_cast<size_t>(now_ms % max_window_ms_)] += count;
  accumulated_ += count;
}

uint64_t RateStatistics::Sum(int64_t now_ms) {
  EraseOld(now_ms);
  return accumulated_;
}

uint64_t RateStatistics::Rate(int64_t now_ms) {
  const uint64_t sum = Sum(now_ms);
  // Adding 0.5 rounds to nearest: 1500 bytes over 1000 ms at scale 8000 give 12000.
  return static_cast<uint64_t>(static_cast<double>(sum) * scale_ / current_window_ms_ + 0.5);
}

bool RateStatistics::SetWindowSize(int64_t window_size_ms, int64_t now_ms) {
  if (window_size_ms <= 0 || window_size_ms > max_window_ms_) return false;
  current_window_ms_ = window_size_ms;
  EraseOld(now_ms);
  return true;
}

}  // namespace webrtc
