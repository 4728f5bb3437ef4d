// test-labels: tsan
#include "korvel/thread/StaticTaskQueueFactory.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc_base/event.h"
#include "rtc_base/task_queue.h"
#include "test/thread_names.h"
#include "test/watchdog.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Priority = webrtc::TaskQueueFactory::Priority;
using QueuePtr = std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>;

// Counts runs and deletions of the tasks it makes.
struct TaskCounter {
  // Atomic, as tasks can run and be deleted on a queue's thread while the test reads the counts.
  std::atomic<int> runs{0};
  std::atomic<int> deletions{0};

  // The task keeps a plain pointer to this counter, so the counter has to outlive every task made
  // from it. Deletions are counted in the destructor, whether the task ran or not.
  std::unique_ptr<webrtc::QueuedTask> Make() {
    struct Task : webrtc::QueuedTask {
      explicit Task(TaskCounter* c) : counter(c) {}
      ~Task() override { ++counter->deletions; }
      bool Run() override {
        ++counter->runs;
        return true;
      }
      TaskCounter* counter;
    };
    return std::make_unique<Task>(this);
  }
};

// Linux keeps 15 characters and a terminator, so the thread of "rtp_send_controller" reads as
// "rtp_send_contro".
std::string CurrentThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

class StaticTaskQueueFactoryTest : public ::testing::Test {
 protected:
  // Runs everything posted to `queue` so far, then returns.
  static void Drain(webrtc::TaskQueueBase* queue) {
    // Works because the queue runs tasks in posting order: once this one has run, so have those
    // before it. Delayed tasks that are not yet due are not waited for.
    rtc::Event done;
    queue->PostTask(webrtc::ToQueuedTask([&done] { done.Set(); }));
    ASSERT_TRUE(done.Wait(10000));
  }

  // Declared first and so destroyed last: the time limit also covers the teardown of the factory.
  webrtc::test::Watchdog watchdog_{60s};
  std::unique_ptr<webrtc::TaskQueueFactory> factory_ = createStaticTaskQueueFactory();
};

// Eight threads, each with a factory of its own, make 16 queues at once, and still one thread
// exists per shared name. "rtp_send_contro" is expected too, although no requester here asks for
// that queue.
TEST_F(StaticTaskQueueFactoryTest, SharedQueuesAreMadeOnceForTheWholeProcess) {
  std::vector<QueuePtr> queues;
  std::vector<std::thread> requesters;
  std::mutex mutex;
  for (int i = 0; i < 8; ++i) {
    requesters.emplace_back([&] {
      auto factory = createStaticTaskQueueFactory();
      QueuePtr a = factory->CreateTaskQueue("CallTaskQueue", Priority::NORMAL);
      QueuePtr b = factory->CreateTaskQueue("DecodingQueue", Priority::HIGH);
      // Guards only the vector. The factory calls stay outside the lock, so that they really race.
      std::lock_guard<std::mutex> lock(mutex);
      queues.push_back(std::move(a));
      queues.push_back(std::move(b));
    });
  }
  for (auto& t : requesters) t.join();
  for (const char* name : {"CallTaskQueue", "DecodingQueue", "rtp_send_contro"})
    EXPECT_EQ(webrtc::test::CountThreads(name), 1u) << name;
}

TEST_F(StaticTaskQueueFactoryTest, KnownNamesRunOnTheirSharedThreadWhateverThePriority) {
  const struct {
    const char* name;
    Priority priority;
    const char* thread;
  } cases[] = {
      {"CallTaskQueue", Priority::NORMAL, "CallTaskQueue"},
      {"CallTaskQueue", Priority::HIGH, "CallTaskQueue"},
      {"DecodingQueue", Priority::LOW, "DecodingQueue"},
      {"rtp_send_controller", Priority::NORMAL, "rtp_send_contro"},
  };
  for (const auto& c : cases) {
    QueuePtr queue = factory_->CreateTaskQueue(c.name, c.priority);
    // Fatal, because a dummy would drop the task below and the wait would run into its ten
    // seconds.
    ASSERT_NE(dynamic_cast<TaskQueueProxy*>(queue.get()), nullptr) << c.name;
    std::string thread;
    rtc::Event done;
    queue->PostTask(webrtc::ToQueuedTask([&] {
      thread = CurrentThreadName();
      done.Set();
    }));
    ASSERT_TRUE(done.Wait(10000));
    EXPECT_EQ(thread, c.thread) << c.name;
  }
}

// Names are matched exactly: another case, an added letter, an unrelated name and an empty one all
// give a dummy.
TEST_F(StaticTaskQueueFactoryTest, OtherNamesGetDummiesThatDropEveryTask) {
  for (const char* name : {"decodingqueue", "DECODINGQUEUE", "CallTaskQueueX", "IncomingVideoStream", ""}) {
    QueuePtr queue = factory_->CreateTaskQueue(name, Priority::NORMAL);
    EXPECT_NE(dynamic_cast<TaskQueueDummy*>(queue.get()), nullptr) << name;
    TaskCounter counter;
    queue->PostTask(counter.Make());
    queue->PostDelayedTask(counter.Make(), 10);
    // Read without any wait: the dummy has to free both tasks before the post calls return, even
    // the one delayed by 10 ms.
    EXPECT_EQ(counter.deletions, 2) << name;
    EXPECT_EQ(counter.runs, 0) << name;
  }
  // A name that differs only by a trailing byte.
  const char with_nul[] = "CallTaskQueue\0";
  // The length is passed explicitly: sizeof is 15, so the view has 14 bytes, the 13 letters and
  // one zero byte. Built from the pointer alone it would end at the zero and match the known name.
  QueuePtr queue = factory_->CreateTaskQueue(absl::string_view(with_nul, sizeof(with_nul) - 1), Priority::NORMAL);
  EXPECT_NE(dynamic_cast<TaskQueueDummy*>(queue.get()), nullptr);
}

TEST_F(StaticTaskQueueFactoryTest, TwoProxiesShareOneThreadInPostingOrderAndDieApart) {
  QueuePtr first = factory_->CreateTaskQueue("DecodingQueue", Priority::HIGH);
  QueuePtr second = factory_->CreateTaskQueue("DecodingQueue", Priority::HIGH);
  ASSERT_NE(first.get(), second.get());
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    (i % 2 ? second : first)->PostTask(webrtc::ToQueuedTask([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    }));
  }
  // Draining one proxy is enough, since its task lands behind all 20 on the shared thread.
  Drain(second.get());
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());

  // Deleting one proxy must leave the shared thread running for the other.
  first.reset();
  TaskCounter counter;
  second->PostTask(counter.Make());
  Drain(second.get());
  EXPECT_EQ(counter.runs, 1);
}

TEST_F(StaticTaskQueueFactoryTest, DeleteRunsEarlierTasksAndSkipsLaterDelayedOnes) {
  TaskCounter immediate, delayed;
  QueuePtr queue = factory_->CreateTaskQueue("CallTaskQueue", Priority::NORMAL);
  // Holds the shared queue so that the tasks below are still pending when
  // Delete starts.
  rtc::Event release;
  // A second proxy for the same thread: its waiting task holds up everything posted through
  // `queue`.
  QueuePtr blocker = factory_->CreateTaskQueue("CallTaskQueue", Priority::NORMAL);
  blocker->PostTask(webrtc::ToQueuedTask([&release] { release.Wait(rtc::Event::kForever); }));
  for (int i = 0; i < 5; ++i) queue->PostTask(immediate.Make());
  queue->PostDelayedTask(delayed.Make(), 300);
  // Another thread has to set the event, as the reset below blocks this one until the earlier
  // tasks have run. The 20 ms give the reset time to begin first.
  std::thread releaser([&release] {
    std::this_thread::sleep_for(20ms);
    release.Set();
  });
  queue.reset();
  releaser.join();
  // Checked without a drain: the reset itself must have waited for the five tasks.
  EXPECT_EQ(immediate.runs, 5);
  EXPECT_EQ(immediate.deletions, 5);

  std::this_thread::sleep_for(400ms);  // well past the delayed task's due time
  Drain(blocker.get());
  EXPECT_EQ(delayed.runs, 0);
  EXPECT_EQ(delayed.deletions, 1);  // freed unrun by the shared queue
}

TEST_F(StaticTaskQueueFactoryTest, ProxyDeletedOnItsOwnSharedThreadDoesNotWait) {
  TaskCounter later;
  QueuePtr runner = factory_->CreateTaskQueue("rtp_send_controller", Priority::NORMAL);
  // Released from its pointer because the task below calls Delete itself; the smart pointer would
  // delete the proxy a second time.
  webrtc::TaskQueueBase* doomed = factory_->CreateTaskQueue("rtp_send_controller", Priority::NORMAL).release();
  rtc::Event deleted;
  rtc::Event release;
  runner->PostTask(webrtc::ToQueuedTask([&] {
    // Keeps the thread busy until `later` has been posted, so that it is surely pending when
    // Delete is called.
    release.Wait(rtc::Event::kForever);
    // Waiting here for pending tasks would never end, as they cannot run until this task returns.
    doomed->Delete();  // on the shared thread itself
    deleted.Set();
  }));
  doomed->PostTask(later.Make());  // pending behind the deleting task
  release.Set();
  ASSERT_TRUE(deleted.Wait(10000));
  // The turn of `later` has passed once this returns, so its counts are final.
  Drain(runner.get());
  EXPECT_EQ(later.runs, 0);
  EXPECT_EQ(later.deletions, 1);
}

TEST_F(StaticTaskQueueFactoryTest, SelfOwningTaskKeepsWorkingThroughTheProxy) {
  // Re-posts itself twice by returning false, then finishes.
  struct Repeating : webrtc::QueuedTask {
    Repeating(webrtc::TaskQueueBase* q, std::atomic<int>* runs, rtc::Event* done) : queue(q), runs(runs), done(done) {}
    bool Run() override {
      if (++*runs == 3) {
        done->Set();
        return true;
      }
      // Ownership moves to the queue again through a new pointer, and the false below tells the
      // caller not to delete the task. Returning true here would free it twice. Runs 1 and 2 come
      // this way, run 3 ends above.
      queue->PostTask(std::unique_ptr<webrtc::QueuedTask>(this));
      return false;
    }
    webrtc::TaskQueueBase* queue;
    std::atomic<int>* runs;
    rtc::Event* done;
  };
  QueuePtr queue = factory_->CreateTaskQueue("DecodingQueue", Priority::HIGH);
  std::atomic<int> runs{0};
  rtc::Event done;
  queue->PostTask(std::make_unique<Repeating>(queue.get(), &runs, &done));
  ASSERT_TRUE(done.Wait(10000));
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace korvel
