// test-labels: tsan
#include "rtc_base/event.h"

#include <gtest/gtest.h>

#include <thread>

#include "test/log_capture.h"
#include "test/watchdog.h"

namespace {

using namespace std::chrono_literals;

// A default event starts unset and resets itself: one Set() lets one Wait() through. The manual
// one starts set and lets waits through until Reset().
TEST(EventTest, AutoResetClearsOnWaitManualResetStaysSet) {
  rtc::Event automatic;
  EXPECT_FALSE(automatic.Wait(0));
  automatic.Set();
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));

  rtc::Event manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(10));
}

TEST(EventTest, ForeverWaitWarnsOnceAndEndsWhenSetFromAnotherThread) {
  webrtc::test::Watchdog watchdog(30s);
  webrtc::test::LogCapture capture(rtc::LS_WARNING);
  rtc::Event event;
  std::thread setter([&] {
    std::this_thread::sleep_for(100ms);
    event.Set();
  });
  // The event is set after about 100 ms, several times the 20 ms warning delay, so a count of 1
  // shows that the warning is not repeated.
  EXPECT_TRUE(event.Wait(rtc::Event::kForever, 20));
  setter.join();
  EXPECT_EQ(capture.Count("still waiting after 20 ms", rtc::LS_WARNING), 1u);
}

TEST(EventTest, TimedWaitGivesUp) {
  rtc::Event event;
  const auto start = std::chrono::steady_clock::now();
  // The 10 ms warning delay passes first and must not cut the 30 ms timeout short.
  EXPECT_FALSE(event.Wait(30, 10));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
