// test-labels: tsan
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "ThreadCount.h"
#include "Watchdog.h"
#include "thread/IOThreadPool.h"

namespace {

using namespace std::chrono_literals;
using ferux::IOThreadPool;
using ferux::ThreadPool;
using ferux_test::settledThreadCount;

class ThreadPoolTest : public ferux_test::WatchdogTest {};

// Holding a worker marks it used. Each step takes (+i) or releases (-i) one
// reference to the i-th worker of the pool (1-based) and names the worker the
// next request must return.
template <typename Pool, typename Get>
void checkLeastUsedSelection(Pool& pool, Get get) {
  using Ptr = decltype(get(pool));
  // Without users every worker is equal: the first, each time.
  const auto* once = get(pool).get();
  const auto* again = get(pool).get();
  EXPECT_EQ(once, again);
  Ptr order[3];
  order[0] = get(pool);
  EXPECT_EQ(order[0].get(), once);
  // Holding each answer makes the next request move on in pool order.
  order[1] = get(pool);
  order[2] = get(pool);
  ASSERT_NE(order[1], order[0]);
  ASSERT_NE(order[2], order[0]);
  ASSERT_NE(order[2], order[1]);

  struct Step {
    int hold;
    int expected;  // 0-based
  };
  const Step steps[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-2, 1}, {2, 0}, {1, 1}, {-1, 0}};
  std::vector<Ptr> held[3];
  for (const auto& step : steps) {
    if (step.hold > 0) held[step.hold - 1].push_back(order[step.hold - 1]);
    if (step.hold < 0) held[-step.hold - 1].pop_back();
    // order[] holds one reference to each: equal for all, so it does not tip.
    EXPECT_EQ(get(pool).get(), order[step.expected].get()) << "after step " << step.hold;
  }
}

TEST_F(ThreadPoolTest, LessUsedWorkerIsTheOneWithFewestOwnersFirstOnATie) {
  ThreadPool pool(3);
  checkLeastUsedSelection(pool, [](ThreadPool& p) { return p.getLessUsedWorker(); });
  pool.start();  // every worker's thread adds one owner to each: same order
  checkLeastUsedSelection(pool, [](ThreadPool& p) { return p.getLessUsedWorker(); });
  pool.close();
}

TEST_F(ThreadPoolTest, LessUsedIOWorkerFollowsTheSameRule) {
  IOThreadPool pool(3);
  checkLeastUsedSelection(pool, [](IOThreadPool& p) { return p.getLessUsedIOWorker(); });
  pool.start();
  checkLeastUsedSelection(pool, [](IOThreadPool& p) { return p.getLessUsedIOWorker(); });
}

TEST_F(ThreadPoolTest, EmptyPoolsHaveNoWorkerToGive) {
  ThreadPool pool(0);
  IOThreadPool io_pool(0);
  pool.start();
  io_pool.start();
  EXPECT_EQ(pool.getLessUsedWorker(), nullptr);
  EXPECT_EQ(io_pool.getLessUsedIOWorker(), nullptr);
}

TEST_F(ThreadPoolTest, TasksPostedBeforeStartRunAfterIt) {
  ThreadPool pool(2);
  std::atomic<int> ran{0};
  auto first = pool.getLessUsedWorker();
  auto second = pool.getLessUsedWorker();
  ASSERT_NE(first, second);
  first->task([&ran] { ++ran; });
  second->task([&ran] { ++ran; });
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran, 0);
  pool.start();
  pool.close();
  EXPECT_EQ(ran, 2);
}

// What is pending in the scheduler could only post to a closed worker: close
// neither runs it nor waits for its due time (the statistics log of a
// stream is 30 s ahead, so a wait would hold up the process's exit).
TEST_F(ThreadPoolTest, CloseNeitherWaitsForNorRunsPendingEntries) {
  enum class Pending { kPeriodic, kCancelled, kBoth };
  constexpr auto kFarAhead = 3600s;
  for (Pending pending : {Pending::kPeriodic, Pending::kCancelled, Pending::kBoth}) {
    SCOPED_TRACE(static_cast<int>(pending));
    ThreadPool pool(2);
    pool.start();
    std::atomic<bool> ran{false};
    auto worker = pool.getLessUsedWorker();
    const auto begin = std::chrono::system_clock::now();
    if (pending != Pending::kCancelled) {
      worker->scheduleEvery(
          [&ran] {
            ran = true;
            return true;
          },
          kFarAhead);
    }
    if (pending != Pending::kPeriodic) {
      worker->unschedule(worker->scheduleFromNow([&ran] { ran = true; }, kFarAhead));
    }
    pool.close();
    EXPECT_FALSE(ran);
    EXPECT_LT(std::chrono::system_clock::now(), begin + kFarAhead);
  }
}

TEST_F(ThreadPoolTest, StartOfAClosedPoolReturnsAndRunsNothing) {
  ThreadPool pool(2);
  pool.close();
  std::atomic<bool> ran{false};
  pool.getLessUsedWorker()->task([&ran] { ran = true; });
  pool.start();
  pool.close();
  EXPECT_FALSE(ran);
}

// How many threads a pool of three adds at construction and at start; close
// (also a second one) leaves none behind.
template <typename Pool>
void checkThreadCounts(int at_construction, int at_start) {
  const int base = ferux_test::threadCount();
  Pool pool(3);
  EXPECT_EQ(settledThreadCount(base + at_construction), base + at_construction) << "constructed";
  pool.start();
  EXPECT_EQ(settledThreadCount(base + at_construction + at_start), base + at_construction + at_start) << "started";
  pool.close();
  EXPECT_EQ(settledThreadCount(base), base) << "closed";
  pool.close();
  EXPECT_EQ(ferux_test::threadCount(), base) << "closed twice";
}

TEST_F(ThreadPoolTest, PoolsAddTheirThreadsAndLeaveNoneBehind) {
  {
    SCOPED_TRACE("ThreadPool: the scheduler's 2 at construction, 3 workers at start");
    checkThreadCounts<ThreadPool>(2, 3);
  }
  {
    SCOPED_TRACE("IOThreadPool: 3 loop threads, only at start");
    checkThreadCounts<IOThreadPool>(0, 3);
  }
  const int base = ferux_test::threadCount();
  {
    ThreadPool pool(2);
    IOThreadPool io_pool(2);
    pool.start();
    io_pool.start();
  }
  EXPECT_EQ(settledThreadCount(base), base) << "destroyed without close";
}

// start and close from two threads at once, in either order of arrival, with
// a task queued: each takes effect once, nothing hangs (the watchdog ends a
// hang), and a queued task runs at most once. Then both again after close.
TEST_F(ThreadPoolTest, StartAndCloseRacesNeitherHangNorCrash) {
  for (int round = 0; round < 50; ++round) {
    ThreadPool pool(2);
    std::atomic<int> ran{0};
    pool.getLessUsedWorker()->task([&ran] { ++ran; });
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    std::thread starter([&pool, ready] {
      ready.wait();
      pool.start();
    });
    std::thread closer([&pool, ready] {
      ready.wait();
      pool.close();
    });
    go.set_value();
    starter.join();
    closer.join();
    pool.close();
    EXPECT_LE(ran, 1);
    pool.start();  // after close: starts nothing and does not wait forever
    pool.close();
  }
  for (int round = 0; round < 20; ++round) {
    IOThreadPool io_pool(2);
    io_pool.start();
    io_pool.close();
    io_pool.close();
    io_pool.start();
  }
}

}  // namespace
