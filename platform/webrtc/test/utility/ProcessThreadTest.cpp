// test-labels: tsan
#include "modules/utility/include/process_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rtc_base/event.h"
#include "rtc_base/task_utils/to_queued_task.h"
#include "test/thread_names.h"
#include "test/watchdog.h"

namespace {

using namespace std::chrono_literals;

// A module processed every `interval_ms`; counts calls and may block inside
// Process until released.
class TestModule : public webrtc::Module {
 public:
  explicit TestModule(int64_t interval_ms) : interval_ms_(interval_ms) {}
  ~TestModule() override { destroyed_ = true; }

  int64_t TimeUntilNextProcess() override {
    EXPECT_FALSE(destroyed_);
    // With an interval of 0 the module is due whenever it is asked, so Process is called again and
    // again until it is deregistered.
    return interval_ms_;
  }
  void Process() override {
    EXPECT_FALSE(destroyed_);
    ++processed_;
    // inside_ tells the test that the thread is now within Process; the thread then stays there
    // until the test sets release_.
    if (block_) {
      inside_.Set();
      release_.Wait(rtc::Event::kForever);
    }
    processed_event_.Set();
  }
  void ProcessThreadAttached(webrtc::ProcessThread* thread) override { attached_ = thread; }

  // The members below are atomics or events because the process thread and the test's threads use
  // them at the same time.
  const int64_t interval_ms_;
  std::atomic<int> processed_{0};
  std::atomic<bool> block_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<webrtc::ProcessThread*> attached_{nullptr};
  rtc::Event inside_, release_, processed_event_;
};

class ProcessThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { thread_->Start(); }
  webrtc::test::Watchdog watchdog_{60s};
  std::unique_ptr<webrtc::ProcessThread> thread_ = webrtc::ProcessThread::Create("TestProcess");
};

TEST_F(ProcessThreadTest, ProcessesDueModulesAndTellsThemTheThread) {
  TestModule module(5);
  thread_->RegisterModule(&module, RTC_FROM_HERE);
  // Read with no wait in between: the module must have been told its thread by the time
  // RegisterModule returns.
  EXPECT_EQ(module.attached_, thread_.get());
  // The event resets itself when a wait succeeds, so three waits need three separate signals from
  // Process.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(module.processed_event_.Wait(10000));
  // The module lives on this test's stack while the thread belongs to the fixture and outlives it,
  // so it has to be taken out before the test ends.
  thread_->DeRegisterModule(&module);
  EXPECT_EQ(module.attached_, nullptr);
}

TEST_F(ProcessThreadTest, WakeUpMakesTheThreadAskTheModuleAgain) {
  struct LateModule : webrtc::Module {
    int64_t TimeUntilNextProcess() override { return interval_ms; }
    void Process() override { processed.Set(); }
    // 1000000 ms is over 16 minutes, so the 5 second wait below can only succeed if WakeUp makes
    // the thread ask again.
    std::atomic<int64_t> interval_ms{1000000};
    rtc::Event processed;
  } module;
  thread_->RegisterModule(&module, RTC_FROM_HERE);
  EXPECT_FALSE(module.processed.Wait(30));  // far away: not processed
  // Set before WakeUp, so that the thread reads the new interval when it asks.
  module.interval_ms = 0;
  thread_->WakeUp(&module);  // without it the thread would sleep on
  EXPECT_TRUE(module.processed.Wait(5000));
  thread_->DeRegisterModule(&module);
}

TEST_F(ProcessThreadTest, DeRegisterWaitsForARunningProcess) {
  auto module = std::make_unique<TestModule>(0);
  module->block_ = true;
  thread_->RegisterModule(module.get(), RTC_FROM_HERE);
  // Makes sure Process is running before the deregistration starts; otherwise there would be
  // nothing for it to wait for.
  ASSERT_TRUE(module->inside_.Wait(10000));

  std::atomic<bool> returned{false};
  // The call is expected to block until Process returns, so it needs its own thread while this one
  // checks the flag and then releases the module.
  std::thread deregisterer([&] {
    thread_->DeRegisterModule(module.get());
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "DeRegisterModule returned while Process ran";
  module->release_.Set();
  deregisterer.join();
  // Copied out first because the next line frees the module.
  const int processed = module->processed_;
  module.reset();  // safe now: the thread never touches it again
  std::this_thread::sleep_for(20ms);
  EXPECT_GE(processed, 1);
}

TEST_F(ProcessThreadTest, ModuleMayDeRegisterItselfFromProcess) {
  struct SelfRemoving : webrtc::Module {
    int64_t TimeUntilNextProcess() override { return 0; }
    void Process() override {
      ++processed;
      // Called on the process thread itself, from within Process. Waiting here for the running
      // Process to end, as a call from another thread does, would deadlock.
      thread->DeRegisterModule(this);
      // Set after the removal, so the 30 ms pause in the test starts with the module already gone.
      // Its interval of 0 would bring further calls in that time if it were still registered.
      done.Set();
    }
    webrtc::ProcessThread* thread = nullptr;
    std::atomic<int> processed{0};
    rtc::Event done;
  } module;
  // Must come before registering, as Process may run and use the pointer at once.
  module.thread = thread_.get();
  thread_->RegisterModule(&module, RTC_FROM_HERE);
  ASSERT_TRUE(module.done.Wait(10000));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(module.processed, 1);
  thread_->DeRegisterModule(&module);  // unknown by now: ignored
}

TEST_F(ProcessThreadTest, ConcurrentRegisterAndDeRegisterNeverProcessAGoneModule) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 200; ++i) {
        auto module = std::make_unique<TestModule>(0);
        thread_->RegisterModule(module.get(), RTC_FROM_HERE);
        // Yielding in every other round varies the timing, so that removal meets the thread at
        // different points of its loop.
        if (i % 2) std::this_thread::yield();
        thread_->DeRegisterModule(module.get());
      }  // ~TestModule flags any later call through EXPECT_FALSE(destroyed_)
    });
  }
  for (auto& t : threads) t.join();
}

TEST_F(ProcessThreadTest, TasksRunInOrderAndStopFreesTheRestUnrun) {
  // Needs no lock: the tasks write it on the one process thread, and the test reads it only after
  // the done event that follows them.
  std::vector<int> order;
  rtc::Event done;
  for (int i = 0; i < 10; ++i) thread_->PostTask(webrtc::ToQueuedTask([&order, i] { order.push_back(i); }));
  thread_->PostTask(webrtc::ToQueuedTask([&done] { done.Set(); }));
  ASSERT_TRUE(done.Wait(10000));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // A task blocks the thread; the ones behind it are freed by Stop.
  auto freed = std::make_shared<int>(0);
  rtc::Event inside, release;
  thread_->PostTask(webrtc::ToQueuedTask([&] {
    inside.Set();
    release.Wait(rtc::Event::kForever);
  }));
  ASSERT_TRUE(inside.Wait(10000));
  std::atomic<bool> ran_late{false};
  // Each task holds a copy of freed, which brings its use count to 4. It can return to 1 only when
  // all three tasks have been destroyed, whether or not they ran.
  for (int i = 0; i < 3; ++i) thread_->PostTask(webrtc::ToQueuedTask([freed, &ran_late] { ran_late = true; }));
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    release.Set();
  });
  // Called while the blocking task still holds the thread, so the three tasks are pending when the
  // stop is requested; releaser lets the blocker finish 100 ms later.
  thread_->Stop();
  releaser.join();
  EXPECT_FALSE(ran_late);
  EXPECT_EQ(freed.use_count(), 1);
}

TEST_F(ProcessThreadTest, ThreadCarriesItsNameWhileStarted) {
  auto named = webrtc::ProcessThread::Create("ModuleProcessThread");
  // The first 15 bytes of the 19-character name, as the kernel lists it. The fixture's own thread
  // has another name and is not counted.
  const size_t before = webrtc::test::CountThreads("ModuleProcessTh");
  named->Start();
  named->Start();  // running already: nothing
  EXPECT_EQ(webrtc::test::CountThreads("ModuleProcessTh"), before + 1);
  named->Stop();
  EXPECT_EQ(webrtc::test::CountThreads("ModuleProcessTh"), before);
}

}  // namespace
