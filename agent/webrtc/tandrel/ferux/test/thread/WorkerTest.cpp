// test-labels: tsan
#include "thread/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Watchdog.h"
#include "lib/Clock.h"
#include "thread/Scheduler.h"

namespace {

using namespace std::chrono_literals;
using ferux::Worker;

class WorkerTest : public ferux_test::WatchdogTest {
 protected:
  std::shared_ptr<Worker> makeWorker() {
    return std::make_shared<Worker>(scheduler_, std::make_shared<ferux::SteadyClock>());
  }

  // Blocks until every task posted to `worker` so far has run.
  static void flush(const std::shared_ptr<Worker>& worker) {
    std::promise<void> done;
    worker->task([&done] { done.set_value(); });
    done.get_future().wait();
  }

  // The id of the started worker's thread.
  static std::thread::id threadOf(const std::shared_ptr<Worker>& worker) {
    std::promise<std::thread::id> id;
    worker->task([&id] { id.set_value(std::this_thread::get_id()); });
    return id.get_future().get();
  }

  std::shared_ptr<Scheduler> scheduler_ = std::make_shared<Scheduler>(2);
};

TEST_F(WorkerTest, TasksRunInPostingOrderOnTheWorkersThread) {
  auto worker = makeWorker();
  constexpr int kTasks = 2000;
  std::vector<int> order;  // touched only on the worker's thread
  std::vector<std::thread::id> threads;
  auto post = [&](int i) {
    worker->task([&order, &threads, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  };
  // Half of them wait in the queue before the thread exists.
  for (int i = 0; i < kTasks / 2; ++i) post(i);
  auto started = std::make_shared<std::promise<void>>();
  worker->start(started);
  started->get_future().wait();
  for (int i = kTasks / 2; i < kTasks; ++i) post(i);
  flush(worker);

  ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
  for (const auto& id : threads) ASSERT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  worker->close();
}

TEST_F(WorkerTest, CloseRunsEverythingQueuedThenNothingMore) {
  auto worker = makeWorker();
  worker->start();
  std::atomic<int> ran{0};
  // The first task holds the queue up so that close finds the rest waiting.
  worker->task([] { std::this_thread::sleep_for(20ms); });
  for (int i = 0; i < 100; ++i) worker->task([&ran] { ++ran; });
  // Posted while close drains: still runs.
  worker->task([&ran, &worker] { worker->task([&ran] { ++ran; }); });
  worker->close();
  EXPECT_EQ(ran, 101);

  // Posted after close: kept queued, never run, destroyed with the worker.
  auto held = std::make_shared<int>(0);
  worker->task([held, &ran] { ++ran; });
  worker->close();  // a second close changes nothing
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran, 101);
  EXPECT_EQ(held.use_count(), 2);
  worker.reset();
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(WorkerTest, CloseRightAfterStartStillDrains) {
  for (int round = 0; round < 50; ++round) {
    auto worker = makeWorker();
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) worker->task([&ran] { ++ran; });
    worker->start();
    worker->close();
    ASSERT_EQ(ran, 10) << "round " << round;
  }
}

TEST_F(WorkerTest, StartAfterCloseFulfilsThePromiseAndRunsNothing) {
  auto worker = makeWorker();
  std::atomic<bool> ran{false};
  worker->task([&ran] { ran = true; });
  worker->close();
  auto started = std::make_shared<std::promise<void>>();
  worker->start(started);
  started->get_future().wait();
  worker->close();  // joins the thread that start made
  EXPECT_FALSE(ran);
}

TEST_F(WorkerTest, SecondStartStartsNoSecondThread) {
  auto worker = makeWorker();
  worker->start();
  auto again = std::make_shared<std::promise<void>>();
  worker->start(again);
  again->get_future().wait();
  // With two threads on one queue, a task would overlap the blocked one.
  std::atomic<int> running{0};
  std::atomic<int> max_running{0};
  for (int i = 0; i < 20; ++i) {
    worker->task([&] {
      max_running = std::max(max_running.load(), ++running);
      std::this_thread::sleep_for(1ms);
      --running;
    });
  }
  worker->close();
  EXPECT_EQ(max_running, 1);
}

TEST_F(WorkerTest, TimedTasksRunOnTheWorkerAndCancelledOnesAreSkipped) {
  auto worker = makeWorker();
  worker->start();
  const std::thread::id worker_thread = threadOf(worker);

  std::atomic<bool> cancelled_ran{false};
  std::atomic<bool> ran_after_cancel{false};
  auto cancelled = worker->scheduleFromNow([&] { cancelled_ran = true; }, 30ms);
  worker->unschedule(cancelled);
  std::promise<std::thread::id> fired;
  auto kept = worker->scheduleFromNow(
      [&] {
        // The cancelled task was due 30 ms earlier on the same worker.
        ran_after_cancel = !cancelled_ran;
        fired.set_value(std::this_thread::get_id());
      },
      60ms);
  EXPECT_EQ(fired.get_future().get(), worker_thread);
  EXPECT_TRUE(ran_after_cancel);
  EXPECT_FALSE(kept->isCancelled());
  worker->unschedule(kept);  // after the run: changes nothing
  worker->close();
  EXPECT_FALSE(cancelled_ran);
}

TEST_F(WorkerTest, DelaysBelowOneMillisecondAreDueAtOnce) {
  auto worker = makeWorker();
  worker->start();
  std::vector<int> order;  // worker thread only
  std::promise<void> done;
  worker->scheduleFromNow(
      [&] {
        order.push_back(9);
        done.set_value();
      },
      100ms);
  const ferux::duration delays[] = {-5ms, 0ns, 999999ns};
  for (int i = 0; i < 3; ++i) {
    worker->scheduleFromNow([&order, i] { order.push_back(i); }, delays[i]);
  }
  done.get_future().wait();
  worker->close();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), 9);
}

TEST_F(WorkerTest, WithoutSchedulerTimedTasksNeverRun) {
  auto worker = makeWorker();
  scheduler_.reset();
  worker->start();
  std::atomic<int> ran{0};
  auto id = worker->scheduleFromNow([&ran] { ++ran; }, 0ms);
  ASSERT_NE(id, nullptr);
  EXPECT_FALSE(id->isCancelled());
  worker->scheduleEvery(
      [&ran] {
        ++ran;
        return true;
      },
      1ms);
  std::this_thread::sleep_for(20ms);
  worker->close();
  EXPECT_EQ(ran, 0);
}

TEST_F(WorkerTest, PeriodicTaskRunsOnTheWorkerUntilItReturnsFalse) {
  auto worker = makeWorker();
  worker->start();
  const std::thread::id worker_thread = threadOf(worker);

  constexpr int kRuns = 5;
  constexpr auto kPeriod = 10ms;
  std::atomic<int> runs{0};
  std::atomic<bool> all_on_worker{true};
  std::promise<void> last;
  const auto begin = std::chrono::steady_clock::now();
  worker->scheduleEvery(
      [&] {
        if (std::this_thread::get_id() != worker_thread) all_on_worker = false;
        if (++runs == kRuns) {
          last.set_value();
          return false;
        }
        return true;
      },
      kPeriod);
  last.get_future().wait();
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  // Never earlier than planned (less the millisecond truncation per run).
  EXPECT_GE(elapsed, kRuns * kPeriod - kRuns * 1ms);
  std::this_thread::sleep_for(5 * kPeriod);
  worker->close();
  EXPECT_EQ(runs, kRuns);
  EXPECT_TRUE(all_on_worker);
}

// Items queued with taskCoalesced from several threads: each queueing runs
// its item once on the worker, in order per thread, and the queue holds a
// strong reference until then: a burst queued while the worker is busy has
// run, and been let go, when an ordinary task posted after it runs.
class CountingItem : public Worker::Coalesced {
 public:
  void runCoalesced() override { runs.push_back(std::this_thread::get_id()); }
  std::vector<std::thread::id> runs;  // worker only
};

TEST_F(WorkerTest, CoalescedItemsRunOncePerQueueingOnTheWorker) {
  auto worker = makeWorker();
  worker->start();
  const std::thread::id worker_thread = threadOf(worker);
  constexpr int kThreads = 4;
  constexpr int kQueueings = 500;
  std::vector<std::shared_ptr<CountingItem>> items;
  for (int i = 0; i < kThreads; ++i) items.push_back(std::make_shared<CountingItem>());
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kQueueings; ++n) worker->taskCoalesced(items[i]);
    });
  }
  for (auto& thread : threads) thread.join();
  flush(worker);
  for (const auto& item : items) {
    ASSERT_EQ(item->runs.size(), static_cast<size_t>(kQueueings));
    for (const auto& id : item->runs) EXPECT_EQ(id, worker_thread);
  }

  // Held only by the queue until it has run.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  worker->task([released] { released.wait(); });
  auto held = std::make_shared<CountingItem>();
  std::weak_ptr<CountingItem> watch = held;
  for (int n = 0; n < 3; ++n) worker->taskCoalesced(held);
  held.reset();
  EXPECT_FALSE(watch.expired());
  bool ran_before_the_next_task = false;
  worker->task([&] { ran_before_the_next_task = watch.expired(); });
  release.set_value();
  flush(worker);
  EXPECT_TRUE(ran_before_the_next_task);
  worker->close();
}

TEST_F(WorkerTest, SafeTaskDoesNothingOnceTheWorkerIsGone) {
  auto worker = makeWorker();
  std::atomic<bool> ran{false};
  Worker::Task task = worker->safeTask([&ran](std::shared_ptr<Worker>) { ran = true; });
  task();
  EXPECT_TRUE(ran);
  ran = false;
  worker.reset();
  task();
  EXPECT_FALSE(ran);
}

TEST_F(WorkerTest, OperationsNeedAnOwningSharedPointer) {
  Worker worker(scheduler_, std::make_shared<ferux::SteadyClock>());
  EXPECT_THROW(worker.safeTask([](std::shared_ptr<Worker>) {}), std::bad_weak_ptr);
  EXPECT_THROW(worker.scheduleFromNow([] {}, 1ms), std::bad_weak_ptr);
  EXPECT_THROW(worker.scheduleEvery([] { return false; }, 1ms), std::bad_weak_ptr);
  EXPECT_THROW(worker.start(), std::bad_weak_ptr);
  worker.close();
}

using WorkerDeathTest = WorkerTest;

TEST_F(WorkerDeathTest, AnExceptionEscapingATaskEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto worker = makeWorker();
        worker->start();
        worker->task([] { throw std::runtime_error("boom"); });
        worker->close();
      },
      "An exception has been thrown inside a worker task");
  EXPECT_DEATH(
      {
        Scheduler scheduler(1);
        scheduler.scheduleFromNow([] { throw std::runtime_error("boom"); }, 0ms);
        scheduler.stop(true);
      },
      "An exception has been thrown inside Scheduler");
}

}  // namespace
