// test-labels: tsan
// The barrier through a worker's queue: it waits for the task under way and
// those queued before it, and returns at once where none can be under way
// or a wait would never end.
#include "thread/WorkerBarrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "Watchdog.h"
#include "lib/Clock.h"

namespace {

using namespace std::chrono_literals;
using ferux::Worker;

class WorkerBarrierTest : public ferux_test::WatchdogTest {
 protected:
  std::shared_ptr<Worker> makeWorker() {
    return std::make_shared<Worker>(std::weak_ptr<Scheduler>(), std::make_shared<ferux::SteadyClock>());
  }
};

TEST_F(WorkerBarrierTest, WaitsForTheTaskUnderWayAndThoseQueuedBeforeTheCall) {
  auto worker = makeWorker();
  worker->start();
  std::promise<void> gate;
  std::atomic<bool> queuedRan{false};
  worker->task([opened = gate.get_future().share()] { opened.wait(); });
  worker->task([&] { queuedRan = true; });
  std::atomic<bool> returned{false};
  std::thread waiting([&] {
    ferux::awaitQueuedTasks(*worker);
    EXPECT_TRUE(queuedRan.load());
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load());
  gate.set_value();
  waiting.join();
  EXPECT_TRUE(returned.load());
  worker->close();
}

// Each would wait for ever (or deadlock) if it waited: the watchdog ends a hang.
TEST_F(WorkerBarrierTest, ReturnsAtOnceWhereNoTaskCanBeUnderWay) {
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<Worker>&)> call;
  };
  const Case cases[] = {
      {"never started, a task queued",
       [](const std::shared_ptr<Worker>& worker) {
         worker->task([] {});
         ferux::awaitQueuedTasks(*worker);
       }},
      {"on the worker itself",
       [](const std::shared_ptr<Worker>& worker) {
         worker->start();
         std::promise<void> done;
         worker->task([&] {
           ferux::awaitQueuedTasks(*worker);
           done.set_value();
         });
         done.get_future().wait();
       }},
      {"after its thread has ended",
       [](const std::shared_ptr<Worker>& worker) {
         worker->start();
         worker->close();
         ferux::awaitQueuedTasks(*worker);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto worker = makeWorker();
    c.call(worker);
    worker->close();
  }
}

}  // namespace
