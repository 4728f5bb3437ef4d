// test-labels: tsan
#include "thread/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "Watchdog.h"

namespace {

using namespace std::chrono_literals;
using wall = std::chrono::system_clock;

class SchedulerTest : public ferux_test::WatchdogTest {
 protected:
  // Runs on the scheduler's threads while the test thread reads through order(), hence the lock in
  // both and the copy that order() returns.
  void record(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(value);
  }
  std::vector<int> order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> order_;
};

TEST_F(SchedulerTest, EntriesRunByDueTimeAndEqualTimesInSchedulingOrder) {
  // With a single thread, entries cannot overlap, so the recorded order is the order in which they
  // were taken.
  Scheduler scheduler(1);
  const auto due = wall::now() + 50ms;
  // Added first but due last: an earlier entry added later wakes the thread.
  scheduler.schedule([this] { record(100); }, due + 50ms);
  for (int i = 0; i < 10; ++i) {
    scheduler.schedule([this, i] { record(i); }, due);
  }
  // Due at once, so it runs ahead of the entries at 50 ms although it is scheduled last.
  scheduler.scheduleFromNow([this] { record(-1); }, 0ms);
  scheduler.stop(true);
  EXPECT_EQ(order(), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100}));
}

TEST_F(SchedulerTest, DrainingStopWaitsForTheLatestDueTime) {
  Scheduler scheduler(2);
  const auto due = wall::now() + 150ms;
  std::atomic<bool> ran{false};
  // Still pending when stop(true) is called right after: only a stop that waits out the 150 ms
  // passes both checks.
  scheduler.schedule([&ran] { ran = true; }, due);
  scheduler.stop(true);
  EXPECT_TRUE(ran);
  EXPECT_GE(wall::now(), due);
}

TEST_F(SchedulerTest, PlainStopLeavesEntriesUnrunAndDestroysThemWithTheScheduler) {
  auto held = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  std::atomic<bool> running_finished{false};
  std::promise<void> running;
  {
    Scheduler scheduler(2);
    // A function that runs when stop comes finishes first.
    scheduler.scheduleFromNow(
        [&] {
          running.set_value();
          std::this_thread::sleep_for(30ms);
          running_finished = true;
        },
        0ms);
    scheduler.scheduleFromNow([held, &ran] { ran = true; }, std::chrono::hours(1));
    // Without this wait, stop could come before the first function has begun and leave it unrun.
    running.get_future().wait();
    scheduler.stop(false);
    EXPECT_TRUE(running_finished);
    // One owner is the local pointer, the other the copy captured by the entry due in an hour,
    // which outlives stop and goes with the scheduler at the end of this scope.
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(SchedulerTest, ConcurrentSchedulingRunsEveryEntry) {
  Scheduler scheduler(2);
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&scheduler, &ran, t] {
      for (int i = 0; i < 250; ++i) {
        // Delays cycle through 0 to 4 ms, so the threads' entries often fall due close together.
        scheduler.scheduleFromNow([&ran] { ++ran; }, std::chrono::milliseconds((i + t) % 5));
      }
    });
  }
  // All 4 * 250 entries must be in before the draining stop, or the total could fall short of
  // 1000.
  for (auto& thread : threads) thread.join();
  scheduler.stop(true);
  EXPECT_EQ(ran, 1000);
}

}  // namespace
