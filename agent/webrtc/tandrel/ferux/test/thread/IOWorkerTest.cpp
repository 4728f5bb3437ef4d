// test-labels: tsan
#include "thread/IOWorker.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "LoopCall.h"
#include "ThreadCount.h"
#include "Watchdog.h"

namespace {

using ferux::IOWorker;

class IOWorkerTest : public ferux_test::WatchdogTest {};

TEST_F(IOWorkerTest, SourcesOnItsContextRunOnItsThread) {
  auto io_worker = std::make_shared<IOWorker>();
  EXPECT_EQ(io_worker->getMainContext(), nullptr);
  EXPECT_EQ(io_worker->getMainLoop(), nullptr);
  auto started = std::make_shared<std::promise<void>>();
  io_worker->start(started);
  started->get_future().wait();
  ASSERT_NE(io_worker->getMainContext(), nullptr);
  ASSERT_NE(io_worker->getMainContext(), g_main_context_default());

  std::thread::id ran_on;
  ferux_test::runOnLoop(io_worker->getMainContext(), [&ran_on] { ran_on = std::this_thread::get_id(); });
  EXPECT_NE(ran_on, std::this_thread::get_id());

  io_worker->close();
  EXPECT_EQ(io_worker->getMainContext(), nullptr);
  EXPECT_EQ(io_worker->getMainLoop(), nullptr);
}

TEST_F(IOWorkerTest, CloseRightAfterStartEndsTheThread) {
  // The loop thread has seldom begun to run its loop when close quits it,
  // so the quit must wait for the loop: a lost quit hangs close (the
  // watchdog ends the test), a close that returns with the loop still
  // running leaves the thread counted.
  const int base = ferux_test::threadCount();
  for (int round = 0; round < 1000; ++round) {
    auto io_worker = std::make_shared<IOWorker>();
    io_worker->start();
    io_worker->close();
    ASSERT_EQ(ferux_test::settledThreadCount(base), base) << "round " << round;
    io_worker->close();
  }
}

TEST_F(IOWorkerTest, StartAndCloseInOddOrders) {
  {
    IOWorker never_started;
    never_started.close();
    EXPECT_EQ(never_started.getMainContext(), nullptr);
  }
  {
    // Closed, then started: the thread fulfils its promise and runs no loop;
    // the destructor joins it.
    auto io_worker = std::make_shared<IOWorker>();
    io_worker->close();
    auto started = std::make_shared<std::promise<void>>();
    io_worker->start(started);
    started->get_future().wait();
    EXPECT_EQ(io_worker->getMainContext(), nullptr);
  }
  {
    // A second start starts nothing, but does not leave its caller waiting.
    auto io_worker = std::make_shared<IOWorker>();
    io_worker->start();
    GMainContext* context = io_worker->getMainContext();
    auto again = std::make_shared<std::promise<void>>();
    io_worker->start(again);
    again->get_future().wait();
    EXPECT_EQ(io_worker->getMainContext(), context);
  }  // destroyed while running: the destructor closes
}

}  // namespace
