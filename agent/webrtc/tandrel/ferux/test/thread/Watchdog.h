// Ends a test binary that hangs: a deadlock in threading code must fail fast
// with a message, not wait for the runner's timeout.
#ifndef FERUX_TEST_THREAD_WATCHDOG_H_
#define FERUX_TEST_THREAD_WATCHDOG_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ferux_test {

// Aborts the process when not destroyed within `limit`.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(60))
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "watchdog: %s.%s hangs\n", info ? info->test_suite_name() : "?",
                         info ? info->name() : "?");
            std::abort();
          }
        }) {}

  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Fixture base: every test of a derived fixture runs under a watchdog.
class WatchdogTest : public ::testing::Test {
 private:
  Watchdog watchdog_;
};

}  // namespace ferux_test

#endif  // FERUX_TEST_THREAD_WATCHDOG_H_
