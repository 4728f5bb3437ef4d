// test-labels: tsan
#include "quib_base/TaskRunnerPool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "rtc_base/event.h"
#include "test/thread_names.h"
#include "test/watchdog.h"

namespace quib_base {
namespace {

using namespace std::chrono_literals;

// Expects no runner thread at the start, so nothing in the process may have used the pool before;
// in a shared process this test must come first.
TEST(TaskRunnerPoolTest, FourThreadsAtFirstUseHandedOutRoundRobin) {
  EXPECT_EQ(webrtc::test::CountThreads("TaskRunner"), 0u);
  TaskRunnerPool* pool = TaskRunnerPool::GetInstance();
  EXPECT_EQ(pool, TaskRunnerPool::GetInstance());
  EXPECT_EQ(webrtc::test::CountThreads("TaskRunner"), 4u);
  // One more than there are threads: the fifth request must wrap around to the first runner.
  std::shared_ptr<WebRTCTaskRunner> runners[5];
  for (auto& runner : runners) runner = pool->GetTaskRunner();
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(runners[i], runners[j]) << i << " " << j;
  EXPECT_EQ(runners[4], runners[0]);
  EXPECT_EQ(webrtc::test::CountThreads("TaskRunner"), 4u);
}

TEST(TaskRunnerPoolTest, RegisteredModuleRunsOnARunnerUntilDeRegistered) {
  webrtc::test::Watchdog watchdog(60s);
  struct Module : webrtc::Module {
    int64_t TimeUntilNextProcess() override { return 1; }
    void Process() override {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof(name));
      // Once false it stays false, so a single call on a wrong thread is not hidden by later ones.
      on_runner = on_runner && std::string(name) == "TaskRunner";
      ++processed;
      event.Set();
    }
    std::atomic<bool> on_runner{true};
    std::atomic<int> processed{0};
    rtc::Event event;
  } module;
  std::shared_ptr<WebRTCTaskRunner> runner = TaskRunnerPool::GetInstance()->GetTaskRunner();
  runner->RegisterModule(&module);
  // The event resets itself after each wait, so three waits need three separate calls of Process.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(module.event.Wait(10000));
  runner->DeRegisterModule(&module);
  // Taken after DeRegisterModule has returned. The module asks to be called every millisecond, so
  // a runner still using it would raise the count during the 30 ms pause.
  const int processed = module.processed;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(module.processed, processed);
  EXPECT_TRUE(module.on_runner);
}

}  // namespace
}  // namespace quib_base
