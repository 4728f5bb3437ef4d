// test-labels: tsan
// Which thread a worker and an IO worker call their own, and the check that
// worker-only operations make with it: a call from any other thread aborts
// with the operation's name.
#include "thread/ThreadCheck.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "LoopCall.h"
#include "Watchdog.h"
#include "thread/IOWorker.h"
#include "thread/Scheduler.h"
#include "thread/SimulatedWorker.h"
#include "thread/Worker.h"

namespace {

class ThreadCheckTest : public ferux_test::WatchdogTest {};

// Runs f on the worker and returns its result.
template <typename F>
auto onWorker(ferux::Worker& worker, F f) {
  auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
  auto result = task->get_future();
  worker.task([task] { (*task)(); });
  return result.get();
}

TEST_F(ThreadCheckTest, AWorkerIsCurrentOnlyOnItsOwnThread) {
  auto scheduler = std::make_shared<Scheduler>(1);
  auto worker = std::make_shared<ferux::Worker>(scheduler, std::make_shared<ferux::SteadyClock>());
  EXPECT_FALSE(worker->isCurrent());
  worker->start();
  EXPECT_FALSE(worker->isCurrent());
  EXPECT_TRUE(onWorker(*worker, [&] { return worker->isCurrent(); }));
  bool elsewhere = true;
  std::thread([&] { elsewhere = worker->isCurrent(); }).join();
  EXPECT_FALSE(elsewhere);
  worker->close();
  scheduler->stop(false);

  // A simulated worker has no thread: its tasks run on whoever drives it.
  auto simulated = std::make_shared<ferux::SimulatedWorker>(std::make_shared<ferux::SimulatedClock>());
  EXPECT_TRUE(simulated->isCurrent());
}

TEST_F(ThreadCheckTest, AnIoWorkerIsCurrentOnlyOnItsLoopThread) {
  auto io_worker = std::make_shared<ferux::IOWorker>();
  EXPECT_FALSE(io_worker->isCurrent());
  auto started = std::make_shared<std::promise<void>>();
  io_worker->start(started);
  started->get_future().wait();
  EXPECT_FALSE(io_worker->isCurrent());
  bool on_loop = false;
  ferux_test::runOnLoop(io_worker->getMainContext(), [&] { on_loop = io_worker->isCurrent(); });
  EXPECT_TRUE(on_loop);
  io_worker->close();
}

// The check itself, in every build (the macros compile to nothing outside
// the sanitizer configurations).
struct Owner {
  bool current;
  bool isCurrent() const { return current; }
};

TEST_F(ThreadCheckTest, AWrongThreadAbortsWithTheOperationsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Owner here{true};
  const Owner elsewhere{false};
  ferux::thread_check::checkOnThread(&here, "Here::op", "worker");
  ferux::thread_check::checkOnThread(static_cast<const Owner*>(nullptr), "Nobody::op", "worker");
  EXPECT_DEATH(ferux::thread_check::checkOnThread(&elsewhere, "Elsewhere::op", "IO worker"),
               "thread check failed: Elsewhere::op called off its IO worker thread");
  EXPECT_DEATH(ferux::thread_check::checkOnThread(std::make_shared<Owner>(elsewhere), "Shared::op", "worker"),
               "Shared::op called off its worker thread");
}

}  // namespace
