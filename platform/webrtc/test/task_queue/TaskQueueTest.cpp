// test-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/task_queue/default_task_queue_factory.h"
#include "rtc_base/event.h"
#include "rtc_base/platform_thread.h"
#include "rtc_base/task_queue.h"
#include "rtc_base/time_utils.h"
#include "test/thread_names.h"
#include "test/watchdog.h"

namespace {

using webrtc::TaskQueueFactory;
using namespace std::chrono_literals;

// Records the order in which tasks run.
class Recorder {
 public:
  // Runs on the queue's thread while Order is called from the test's thread, hence the lock in
  // both.
  void Add(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(id);
  }
  std::vector<int> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> order_;
};

// Counts how often it ran and how often it was destroyed.
struct CountingTask : webrtc::QueuedTask {
  CountingTask(std::atomic<int>* runs, std::atomic<int>* deletions) : runs(runs), deletions(deletions) {}
  ~CountingTask() override { ++*deletions; }
  // Returning true leaves deletion to the queue, so a task that ran would count in both counters,
  // while one dropped unrun counts in deletions alone.
  bool Run() override {
    ++*runs;
    return true;
  }
  std::atomic<int>* runs;
  std::atomic<int>* deletions;
};

class TaskQueueTest : public ::testing::Test {
 protected:
  std::unique_ptr<rtc::TaskQueue> MakeQueue(const char* name,
                                            TaskQueueFactory::Priority priority = TaskQueueFactory::Priority::NORMAL) {
    return std::make_unique<rtc::TaskQueue>(factory_->CreateTaskQueue(name, priority));
  }
  // Relies on immediate tasks running in posting order: once this last task has run, so has every
  // immediate task posted before it. Delayed tasks that are not yet due are not waited for.
  void Drain(rtc::TaskQueue& queue) {
    rtc::Event done;
    queue.PostTask([&done] { done.Set(); });
    ASSERT_TRUE(done.Wait(10000));
  }

  webrtc::test::Watchdog watchdog_{60s};
  std::unique_ptr<TaskQueueFactory> factory_ = webrtc::CreateDefaultTaskQueueFactory();
};

TEST_F(TaskQueueTest, ImmediateTasksRunInPostingOrderOnTheQueue) {
  auto queue = MakeQueue("OrderQueue");
  Recorder recorder;
  std::atomic<bool> all_on_queue{true};
  for (int i = 0; i < 1000; ++i) {
    queue->PostTask([&, i] {
      all_on_queue = all_on_queue && queue->IsCurrent();
      recorder.Add(i);
    });
  }
  // Besides making the order complete, this keeps tasks from touching recorder after it is gone:
  // recorder is declared after queue and so is destroyed before it.
  Drain(*queue);
  std::vector<int> expected(1000);
  for (int i = 0; i < 1000; ++i) expected[i] = i;
  EXPECT_EQ(recorder.Order(), expected);
  EXPECT_TRUE(all_on_queue);
  EXPECT_FALSE(queue->IsCurrent());
}

TEST_F(TaskQueueTest, DelayedTasksRunByDueTimeThenPostingOrder) {
  auto queue = MakeQueue("DelayQueue");
  Recorder recorder;
  rtc::Event done;
  // Posted from the queue itself so that all due times share one start.
  queue->PostTask([&] {
    // By due time this gives 5 at once, then 2 and 4 at 20 ms in the order they were posted, 3 at
    // 40 ms and 1 at 60 ms.
    const struct {
      int id;
      uint32_t delay_ms;
    } posts[] = {{1, 60}, {2, 20}, {3, 40}, {4, 20}, {5, 0}};
    for (const auto& p : posts) {
      const int id = p.id;
      queue->PostDelayedTask([&recorder, id] { recorder.Add(id); }, p.delay_ms);
    }
    queue->PostTask([&recorder] { recorder.Add(0); });
    // 80 ms is later than the longest delay above, so done is set only after all six recorded
    // tasks.
    queue->PostDelayedTask([&done] { done.Set(); }, 80);
  });
  ASSERT_TRUE(done.Wait(10000));
  const std::vector<int> order = recorder.Order();
  ASSERT_EQ(order.size(), 6u);
  // The immediate task and the zero-delay one come first (in either order),
  // then by due time, ties in posting order.
  EXPECT_EQ(std::vector<int>(order.begin() + 2, order.end()), (std::vector<int>{2, 4, 3, 1}));
}

TEST_F(TaskQueueTest, DelayedTaskDoesNotRunEarly) {
  auto queue = MakeQueue("EarlyQueue");
  rtc::Event done;
  // Taken before posting, so time spent in the post itself can only lengthen the measured span.
  // The check is a lower bound of 50 ms, 50000 in microseconds; a late run still passes.
  const int64_t posted_us = rtc::TimeMicros();
  std::atomic<int64_t> ran_us{0};
  queue->PostDelayedTask(
      [&] {
        ran_us = rtc::TimeMicros();
        done.Set();
      },
      50);
  ASSERT_TRUE(done.Wait(10000));
  EXPECT_GE(ran_us - posted_us, 50000);
}

TEST_F(TaskQueueTest, DeleteFreesPendingTasksUnrun) {
  std::atomic<int> runs{0}, deletions{0};
  rtc::Event blocker_started, release_blocker;
  {
    auto queue = MakeQueue("DeleteQueue");
    // Holds the queue's thread so that the ten tasks posted next are all still pending when the
    // queue is deleted.
    queue->PostTask([&] {
      blocker_started.Set();
      release_blocker.Wait(rtc::Event::kForever);
    });
    // Without this wait the blocker might itself still be pending when the queue is deleted, and
    // nothing would hold the thread.
    ASSERT_TRUE(blocker_started.Wait(10000));
    for (int i = 0; i < 5; ++i) queue->PostTask(std::make_unique<CountingTask>(&runs, &deletions));
    // 100000 ms is far longer than the test takes, so these can't come due and must be freed while
    // still waiting.
    for (int i = 0; i < 5; ++i) queue->PostDelayedTask(std::make_unique<CountingTask>(&runs, &deletions), 100000);
    // Let the blocker return only once Delete has asked the queue to quit.
    std::thread releaser([&] {
      std::this_thread::sleep_for(100ms);
      release_blocker.Set();
    });
    // Deletion starts while the blocker still occupies the queue's thread, which is why the
    // release has to come from a separate thread.
    queue.reset();
    releaser.join();
  }
  EXPECT_EQ(runs, 0);
  // Five immediate and five delayed tasks, each destroyed exactly once.
  EXPECT_EQ(deletions, 10);
}

TEST_F(TaskQueueTest, TaskReturningFalseIsNotDeleted) {
  struct SelfOwned : webrtc::QueuedTask {
    explicit SelfOwned(rtc::Event* ran) : ran(ran) {}
    bool Run() override {
      ran->Set();
      // False means the queue must let go of the task without deleting it; ownership passes to
      // whoever holds the raw pointer.
      return false;
    }
    rtc::Event* ran;
  };
  auto queue = MakeQueue("OwnQueue");
  rtc::Event ran;
  auto task = std::make_unique<SelfOwned>(&ran);
  // Taken before the move below, which leaves task null.
  SelfOwned* raw = task.get();
  queue->PostTask(std::move(task));
  ASSERT_TRUE(ran.Wait(10000));
  // ran is set inside Run, so the queue may still be using the task when the wait ends. A later
  // task having run shows that the queue is done with it and the delete can't race.
  Drain(*queue);
  delete raw;  // still ours: the queue released it
}

TEST_F(TaskQueueTest, EachQueueIsOneNamedThread) {
  // Counts are compared with a baseline, so threads of the same name that already exist don't
  // disturb the result.
  const size_t before = webrtc::test::CountThreads("NamedQueue");
  // The kernel keeps 15 bytes of a thread name, so the 18 characters of "AVeryLongQueueName" are
  // listed as "AVeryLongQueueN".
  const size_t long_before = webrtc::test::CountThreads("AVeryLongQueueN");
  {
    auto a = MakeQueue("NamedQueue");
    auto b = MakeQueue("NamedQueue", TaskQueueFactory::Priority::HIGH);
    auto c = MakeQueue("AVeryLongQueueName", TaskQueueFactory::Priority::LOW);
    // A task that has run proves the queue's thread is up before the threads are counted.
    Drain(*a);
    Drain(*b);
    Drain(*c);
    EXPECT_EQ(webrtc::test::CountThreads("NamedQueue"), before + 2);
    EXPECT_EQ(webrtc::test::CountThreads("AVeryLongQueueN"), long_before + 1);
  }
  // The queues were destroyed at the end of the block, so their threads must be gone from the
  // kernel's list by now.
  EXPECT_EQ(webrtc::test::CountThreads("NamedQueue"), before);
}

TEST_F(TaskQueueTest, ManyPostersKeepEachPostersOrder) {
  auto queue = MakeQueue("PosterQueue");
  std::mutex mutex;
  // Starting at -1 lets each poster's first task, i = 0, pass the check against i - 1.
  std::vector<int> last(4, -1);
  std::atomic<bool> in_order{true};
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < 500; ++i) {
        queue->PostTask([&, p, i] {
          std::lock_guard<std::mutex> lock(mutex);
          // Compares only within one poster; how the four interleave is left open. If task 7 of a
          // poster ran before its task 6, last[p] would be 5 instead of 6 and the flag would drop.
          if (last[p] != i - 1) in_order = false;
          last[p] = i;
        });
      }
    });
  }
  // All 2000 posts are made before Drain adds its own task, so that task is behind every one of
  // them.
  for (auto& t : posters) t.join();
  Drain(*queue);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(last, (std::vector<int>{499, 499, 499, 499}));
}

}  // namespace
