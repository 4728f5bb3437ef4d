#include "thread/SimulatedWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ferux::SimulatedClock;
using ferux::SimulatedWorker;

class SimulatedWorkerTest : public ::testing::Test {
 protected:
  std::shared_ptr<SimulatedClock> clock_ = std::make_shared<SimulatedClock>();
  std::shared_ptr<SimulatedWorker> worker_ = std::make_shared<SimulatedWorker>(clock_);
  std::vector<int> ran_;
};

TEST_F(SimulatedWorkerTest, PostedTasksRunOnlyWhenExecuted) {
  worker_->start();
  worker_->task([this] {
    ran_.push_back(1);
    worker_->task([this] { ran_.push_back(3); });  // waits for the next pass
  });
  worker_->task([this] { ran_.push_back(2); });
  EXPECT_TRUE(ran_.empty());
  worker_->executeTasks();
  EXPECT_EQ(ran_, (std::vector<int>{1, 2}));
  worker_->executeTasks();
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3}));
}

TEST_F(SimulatedWorkerTest, TimedTasksRunWhenTheClockReachesThem) {
  worker_->scheduleFromNow([this] { ran_.push_back(2); }, 20ms);
  worker_->scheduleFromNow([this] { ran_.push_back(1); }, 10ms);
  // Equal due times: both kept, in scheduling order.
  worker_->scheduleFromNow([this] { ran_.push_back(3); }, 20ms);
  auto cancelled = worker_->scheduleFromNow([this] { ran_.push_back(99); }, 5ms);
  worker_->unschedule(cancelled);

  worker_->executePastScheduledTasks();
  EXPECT_TRUE(ran_.empty());
  clock_->advanceTime(10ms);
  worker_->executePastScheduledTasks();
  EXPECT_EQ(ran_, (std::vector<int>{1}));
  clock_->advanceTime(9999999ns);
  worker_->executePastScheduledTasks();
  EXPECT_EQ(ran_, (std::vector<int>{1}));
  clock_->advanceTime(1ns);
  worker_->executePastScheduledTasks();
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3}));
}

TEST_F(SimulatedWorkerTest, CloseDiscardsEverythingUnrun) {
  worker_->task([this] { ran_.push_back(1); });
  worker_->scheduleFromNow([this] { ran_.push_back(2); }, 0ms);
  worker_->close();
  worker_->executeTasks();
  worker_->executePastScheduledTasks();
  EXPECT_TRUE(ran_.empty());
}

// Each row: when a run ends, relative to its planned time, and when the next
// run must fall due (period 100 ms: the period less the lateness, at least 0).
TEST_F(SimulatedWorkerTest, PeriodicTaskKeepsItsCadence) {
  struct Row {
    ferux::duration run_late;
    ferux::duration next_after_run;
  };
  const Row rows[] = {{0ms, 100ms}, {30ms, 70ms}, {150ms, 0ms}, {100ms, 0ms}, {99ms, 1ms}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(row.run_late).count());
    auto clock = std::make_shared<SimulatedClock>();
    auto worker = std::make_shared<SimulatedWorker>(clock);
    int runs = 0;
    worker->scheduleEvery([&] { return ++runs < 3; }, 100ms);

    clock->advanceTime(100ms + row.run_late);
    worker->executePastScheduledTasks();
    ASSERT_EQ(runs, 1);
    if (row.next_after_run > 0ms) {
      clock->advanceTime(row.next_after_run - 1ns);
      worker->executePastScheduledTasks();
      ASSERT_EQ(runs, 1);
      clock->advanceTime(1ns);
    }
    worker->executePastScheduledTasks();
    ASSERT_EQ(runs, 2);
    // The third run returns false: nothing is scheduled after it.
    clock->advanceTime(100ms);
    worker->executePastScheduledTasks();
    clock->advanceTime(1000ms);
    worker->executePastScheduledTasks();
    EXPECT_EQ(runs, 3);
  }
}

TEST_F(SimulatedWorkerTest, TimeSpentInsideARunCountsAsLateness) {
  int runs = 0;
  // Each run takes 40 ms of simulated time: the next is still due 100 ms
  // after the planned time of this one.
  worker_->scheduleEvery(
      [&] {
        ++runs;
        clock_->advanceTime(40ms);
        return true;
      },
      100ms);
  clock_->advanceTime(100ms);
  worker_->executePastScheduledTasks();  // ends at 140
  clock_->advanceTime(59ms);
  worker_->executePastScheduledTasks();
  EXPECT_EQ(runs, 1);
  clock_->advanceTime(1ms);  // 200
  worker_->executePastScheduledTasks();
  EXPECT_EQ(runs, 2);
}

}  // namespace
