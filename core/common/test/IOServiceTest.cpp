// test-labels: tsan
#include "common/IOService.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ThreadCount.h"
#include "Watchdog.h"

namespace {

using namespace std::chrono_literals;

class IOServiceTest : public ferux_test::WatchdogTest {};

TEST_F(IOServiceTest, TasksRunInOrderOnTheServiceThreadAndNestedPostsQueueBehind) {
  quib_base::IOService service;
  std::mutex mutex;  // the journal is read on the test thread at the end
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::promise<void> done;
  // Both tasks are queued before the first runs, so the nested post comes
  // after the second task in the queue.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto record = [&](int step) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(step);
    threads.insert(std::this_thread::get_id());
  };
  service.post([&] {
    opened.wait();
    record(1);
    service.post([&] {
      record(4);
      done.set_value();
    });
    record(2);  // the nested task waits for this one to end
  });
  service.post([&] { record(3); });
  gate.set_value();
  done.get_future().wait();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(IOServiceTest, DestructionFinishesTheRunningTaskAndDropsTheQueued) {
  std::atomic<bool> firstFinished{false};
  std::atomic<int> laterRan{0};
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto service = std::make_unique<quib_base::IOService>();
  service->post([&] {
    entered.set_value();
    released.wait();
    firstFinished = true;
  });
  for (int i = 0; i < 3; ++i) service->post([&] { ++laterRan; });
  entered.get_future().wait();
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    release.set_value();
  });
  service.reset();  // stops, waits for the first task, discards the rest
  opener.join();
  EXPECT_TRUE(firstFinished);
  EXPECT_EQ(laterRan, 0);
}

TEST_F(IOServiceTest, PoolStartsFourThreadsOnceAndHandsOutThoseFour) {
  const int before = ferux_test::threadCount();
  std::set<quib_base::IOService*> seen{quib_base::getIOService().get()};
  EXPECT_EQ(ferux_test::settledThreadCount(before + 4), before + 4);
  for (int i = 0; i < 400; ++i) seen.insert(quib_base::getIOService().get());
  EXPECT_EQ(seen.size(), 4u);  // each index is drawn with probability 1/4
  EXPECT_EQ(ferux_test::threadCount(), before + 4);
  // A pool service runs posted tasks like any other.
  std::promise<void> ran;
  quib_base::getIOService()->post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
