// test-labels: tsan
#include "common/JobTimer.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Watchdog.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Records each call: when, on which thread, and in which order across
// listeners (the journal is shared).
struct Journal {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<const void*> order;
  std::vector<Clock::time_point> times;
  std::vector<std::thread::id> threads;

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return order.size();
  }
  // Waits until at least `count` calls were made; false after `limit`.
  bool waitFor(size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return order.size() >= count; });
  }
};

class RecordingListener : public JobTimerListener {
 public:
  Journal* journal = nullptr;
  void onTimeout() override {
    {
      std::lock_guard<std::mutex> lock(journal->mutex);
      journal->order.push_back(this);
      journal->times.push_back(Clock::now());
      journal->threads.push_back(std::this_thread::get_id());
    }
    journal->changed.notify_all();
  }
};

using Ms = std::chrono::milliseconds;
Ms since(Clock::time_point start, Clock::time_point end) { return std::chrono::duration_cast<Ms>(end - start); }

class JobTimerTest : public ferux_test::WatchdogTest {};

TEST_F(JobTimerTest, RegistryHoldsOneTimerPerClampedFrequency) {
  auto one = SharedJobTimer::GetSharedFrequencyTimer(1);
  EXPECT_EQ(one, SharedJobTimer::GetSharedFrequencyTimer(1));
  EXPECT_NE(one, SharedJobTimer::GetSharedFrequencyTimer(2));
  // 0 would divide by zero, above 1000 would be a 0 ms period.
  EXPECT_EQ(one, SharedJobTimer::GetSharedFrequencyTimer(0));
  EXPECT_EQ(SharedJobTimer::GetSharedFrequencyTimer(1000), SharedJobTimer::GetSharedFrequencyTimer(5000));
  EXPECT_EQ(JobTimer::clampFrequency(0), 1u);
  EXPECT_EQ(JobTimer::clampFrequency(0xFFFFFFFFu), 1000u);
  EXPECT_EQ(JobTimer::clampFrequency(3), 3u);
}

TEST_F(JobTimerTest, FirstTickComesOneIntervalAfterCreationNotAfterAdd) {
  Journal journal;
  RecordingListener listener;
  listener.journal = &journal;
  const Clock::time_point created = Clock::now();
  SharedJobTimer timer(2);  // 500 ms
  std::this_thread::sleep_for(150ms);
  const Clock::time_point added = Clock::now();
  timer.addListener(&listener);
  ASSERT_TRUE(journal.waitFor(2));
  timer.removeListener(&listener);
  EXPECT_GE(since(created, journal.times[0]), 495ms);
  // About 350 ms after the add, never a whole period.
  EXPECT_LT(since(added, journal.times[0]), 480ms);
  EXPECT_GE(since(journal.times[0], journal.times[1]), 495ms);
  EXPECT_NE(journal.threads[0], std::this_thread::get_id());
}

TEST_F(JobTimerTest, ListenersRunOncePerTickInPointerOrderOnTheTimingThread) {
  Journal journal;
  std::array<RecordingListener, 2> listeners;  // listeners[0] has the lower address
  for (auto& listener : listeners) listener.journal = &journal;
  SharedJobTimer timer(100);
  timer.addListener(&listeners[1]);
  timer.addListener(&listeners[0]);
  timer.addListener(&listeners[1]);  // present already: still once per tick
  timer.addListener(nullptr);
  ASSERT_TRUE(journal.waitFor(6));
  timer.removeListener(&listeners[1]);  // one remove takes it out
  timer.removeListener(nullptr);
  const size_t afterRemove = journal.size();
  std::this_thread::sleep_for(50ms);
  timer.removeListener(&listeners[0]);

  std::lock_guard<std::mutex> lock(journal.mutex);
  ASSERT_EQ(afterRemove % 2, 0u);
  for (size_t i = 0; i + 1 < afterRemove; i += 2) {
    EXPECT_EQ(journal.order[i], &listeners[0]) << i;
    EXPECT_EQ(journal.order[i + 1], &listeners[1]) << i;
  }
  ASSERT_GT(journal.order.size(), afterRemove);
  for (size_t i = afterRemove; i < journal.order.size(); ++i) EXPECT_EQ(journal.order[i], &listeners[0]);
  for (const auto& id : journal.threads) EXPECT_EQ(id, journal.threads.front());
}

// A listener that blocks in its tick until released.
class BlockingListener : public JobTimerListener {
 public:
  std::promise<void> entered;
  std::shared_future<void> release;
  std::atomic<int> calls{0};
  void onTimeout() override {
    if (calls++ == 0) {
      entered.set_value();
      release.wait();
    }
  }
};

TEST_F(JobTimerTest, RemoveListenerWaitsForTheRunningTick) {
  std::promise<void> release;
  BlockingListener listener;
  listener.release = release.get_future().share();
  SharedJobTimer timer(100);
  timer.addListener(&listener);
  listener.entered.get_future().wait();

  auto removed = std::async(std::launch::async, [&] { timer.removeListener(&listener); });
  EXPECT_EQ(removed.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  removed.wait();
  const int calls = listener.calls;
  std::this_thread::sleep_for(50ms);  // five more ticks
  EXPECT_EQ(listener.calls, calls);
}

TEST_F(JobTimerTest, StopEndsTicksAndSleepsUntilTheCancelledExpiry) {
  Journal journal;
  RecordingListener listener;
  listener.journal = &journal;
  JobTimer timer(5, &listener);  // 200 ms
  timer.start();
  ASSERT_TRUE(journal.waitFor(1));
  // Right after an expiry the next one is about an interval away.
  Clock::time_point before = Clock::now();
  timer.stop();
  EXPECT_GE(since(before, Clock::now()), 100ms);
  // That expiry has passed now: a second stop returns at once.
  before = Clock::now();
  timer.stop();
  EXPECT_LT(since(before, Clock::now()), 50ms);
  timer.start();  // arms nothing
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(journal.size(), 1u);
}

TEST_F(JobTimerTest, TimerWithoutListenerTicksHarmlessly) {
  // A timer with no listener beside one with a listener, both every 200 ms
  // on the one timing thread: the other timer's ticks come on time, and the
  // listener-less one re-arms at each tick too, so right after a tick its
  // stop() sleeps until the next expiry, about an interval away.
  Journal journal;
  RecordingListener listener;
  listener.journal = &journal;
  JobTimer silent(5, nullptr);
  JobTimer timed(5, &listener);
  silent.start();
  timed.start();
  ASSERT_TRUE(journal.waitFor(3));
  const Clock::time_point before = Clock::now();
  silent.stop();
  EXPECT_GE(since(before, Clock::now()), 50ms);
  timed.stop();
  for (size_t i = 1; i < 3; ++i) {
    const Ms gap = since(journal.times[i - 1], journal.times[i]);
    EXPECT_GE(gap, 190ms);
    EXPECT_LT(gap, 1000ms);
  }
}

// A listener that counts into memory freed right after its timer goes: a
// call after the timer's destruction is a use after free (ASan) or a race
// (TSan), and the count shows a call that came all the same.
struct CountingListener : JobTimerListener {
  std::atomic<int> calls{0};
  void onTimeout() override { ++calls; }
};

TEST_F(JobTimerTest, NoListenerCallOnceTheTimerIsDestroyed) {
  int called = 0;
  for (int round = 0; round < 200; ++round) {
    auto listener = std::make_unique<CountingListener>();
    auto timer = std::make_unique<JobTimer>(1000, listener.get());
    timer->start();
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 10));
    timer.reset();
    const int calls = listener->calls;
    called += calls > 0;
    if (round % 20 == 0) std::this_thread::sleep_for(3ms);  // three intervals
    EXPECT_EQ(listener->calls.load(), calls) << "round " << round;
    listener.reset();
  }
  EXPECT_GT(called, 0) << "no round ticked before its timer went";
}

// Destroys its own timer from inside its tick (on the timing thread).
struct SelfDestroyingListener : JobTimerListener {
  std::unique_ptr<JobTimer> timer;
  std::promise<void> stored;  // `timer` is set
  std::promise<void> done;
  void onTimeout() override {
    stored.get_future().wait();
    timer.reset();
    done.set_value();
  }
};

TEST_F(JobTimerTest, ListenerMayDestroyItsTimerInsideTheTick) {
  SelfDestroyingListener listener;
  listener.timer = std::make_unique<JobTimer>(100, &listener);
  listener.timer->start();
  listener.stored.set_value();
  EXPECT_EQ(listener.done.get_future().wait_for(2s), std::future_status::ready);
  std::this_thread::sleep_for(30ms);  // no further tick reaches the listener
}

// Run in a child process by the test below: a shared 1 Hz timer with a
// listener, then the process exits through static destruction.
TEST(JobTimerExit, DISABLED_Child) {
  static CountingListener listener;
  SharedJobTimer::GetSharedFrequencyTimer(1)->addListener(&listener);
  std::this_thread::sleep_for(100ms);
  std::exit(0);
}

TEST_F(JobTimerTest, ProcessWithASharedTimerExitsWithinAboutASecond) {
  std::string self = "/proc/self/exe";
  char filter[] = "--gtest_filter=JobTimerExit.DISABLED_Child";
  char disabled[] = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter, disabled, nullptr};
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Start-up, 100 ms of life, then at most one interval for the registry.
  EXPECT_LT(since(start, Clock::now()), 2500ms);
}

}  // namespace
