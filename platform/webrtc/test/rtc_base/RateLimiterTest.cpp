/*
 * Tests a byte budget over a sliding time window. A simulated clock moves only when a test
 * advances it, so the moment a use leaves the window can be checked to the millisecond. Each test
 * gets a new clock and limiter, and the limiter is unlimited until SetMaxRate is called.
 */
#include "rtc_base/rate_limiter.h"

#include <gtest/gtest.h>

#include "system_wrappers/clock.h"

namespace {

constexpr int64_t kWindowMs = 1000;
constexpr uint32_t kMaxRateBps = 100000;  // 12500 bytes per 1 s window

class RateLimiterTest : public ::testing::Test {
 protected:
  // Declared before limiter_, which receives its address and is destroyed first.
  webrtc::SimulatedClock clock_{123456789};
  webrtc::RateLimiter limiter_{&clock_, kWindowMs};
};

TEST_F(RateLimiterTest, UnlimitedUntilAMaximumIsSet) { EXPECT_TRUE(limiter_.TryUseRate(10000000)); }

TEST_F(RateLimiterTest, BudgetOfOneWindowIsUsedThenFreedAsTimePasses) {
  limiter_.SetMaxRate(kMaxRateBps);
  EXPECT_TRUE(limiter_.TryUseRate(6250));
  EXPECT_TRUE(limiter_.TryUseRate(6250));  // exactly at the maximum
  EXPECT_FALSE(limiter_.TryUseRate(1));
  clock_.AdvanceTimeMilliseconds(kWindowMs - 1);
  EXPECT_FALSE(limiter_.TryUseRate(1));  // both still in the window
  clock_.AdvanceTimeMilliseconds(1);
  EXPECT_TRUE(limiter_.TryUseRate(12500));  // the first ones have left it
}

TEST_F(RateLimiterTest, RefusedPacketsUseNothing) {
  limiter_.SetMaxRate(kMaxRateBps);
  // One byte over the budget. Had the refused request been counted, the full 12500 below would not
  // fit.
  EXPECT_FALSE(limiter_.TryUseRate(12501));
  EXPECT_TRUE(limiter_.TryUseRate(12500));
}

TEST_F(RateLimiterTest, WindowSize) {
  limiter_.SetMaxRate(kMaxRateBps);
  // The window given to the constructor is also the upper limit: 0 and 1001 ms are refused, 100 ms
  // is accepted.
  EXPECT_FALSE(limiter_.SetWindowSize(0));
  EXPECT_FALSE(limiter_.SetWindowSize(kWindowMs + 1));
  ASSERT_TRUE(limiter_.SetWindowSize(100));  // budget 1250 bytes
  EXPECT_TRUE(limiter_.TryUseRate(1250));
  EXPECT_FALSE(limiter_.TryUseRate(1));
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_TRUE(limiter_.TryUseRate(1250));
}

}  // namespace
