// Engine task queue: posting cost and throughput per task, for a burst of
// tasks in flight, and the round trip of one task.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "api/task_queue/default_task_queue_factory.h"
#include "rtc_base/task_queue.h"

namespace {

std::unique_ptr<rtc::TaskQueue> MakeQueue() {
  static const auto factory = webrtc::CreateDefaultTaskQueueFactory();
  return std::make_unique<rtc::TaskQueue>(
      factory->CreateTaskQueue("BenchQueue", webrtc::TaskQueueFactory::Priority::NORMAL));
}

void BM_TaskQueueRoundTrip(benchmark::State& state) {
  auto queue = MakeQueue();
  std::atomic<uint64_t> done{0};
  uint64_t posted = 0;
  for (auto _ : state) {
    queue->PostTask([&done] { done.fetch_add(1, std::memory_order_release); });
    ++posted;
    // Spin: a sleeping wait would measure the wake-up, not the queue.
    while (done.load(std::memory_order_acquire) != posted) {
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskQueueRoundTrip)->UseRealTime();

void BM_TaskQueueBurst(benchmark::State& state) {
  auto queue = MakeQueue();
  const int64_t burst = state.range(0);
  std::atomic<int64_t> done{0};
  for (auto _ : state) {
    done.store(0, std::memory_order_relaxed);
    for (int64_t i = 0; i < burst; ++i) queue->PostTask([&done] { done.fetch_add(1, std::memory_order_release); });
    while (done.load(std::memory_order_acquire) != burst) {
    }
  }
  state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_TaskQueueBurst)->Arg(100)->Arg(10000)->UseRealTime();

}  // namespace
