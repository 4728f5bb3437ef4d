// Round trip of one worker task: post from this thread, run on the worker,
// signal back. The figure is per task.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "lib/Clock.h"
#include "thread/Scheduler.h"
#include "thread/Worker.h"

namespace {

void BM_WorkerTaskRoundTrip(benchmark::State& state) {
  auto scheduler = std::make_shared<Scheduler>(2);
  auto worker = std::make_shared<ferux::Worker>(scheduler, std::make_shared<ferux::SteadyClock>());
  worker->start();
  std::atomic<uint64_t> done{0};
  uint64_t posted = 0;
  for (auto _ : state) {
    worker->task([&done] { done.fetch_add(1, std::memory_order_release); });
    ++posted;
    // Spin: a sleeping wait would measure the wake-up, not the queue.
    while (done.load(std::memory_order_acquire) != posted) {
    }
  }
  state.SetItemsProcessed(state.iterations());
  worker->close();
  scheduler->stop(false);
}
BENCHMARK(BM_WorkerTaskRoundTrip)->UseRealTime();

// Many tasks in flight: the posting cost and queue throughput per task.
void BM_WorkerTaskBurst(benchmark::State& state) {
  auto scheduler = std::make_shared<Scheduler>(2);
  auto worker = std::make_shared<ferux::Worker>(scheduler, std::make_shared<ferux::SteadyClock>());
  worker->start();
  const int64_t burst = state.range(0);
  std::atomic<int64_t> done{0};
  for (auto _ : state) {
    done.store(0, std::memory_order_relaxed);
    for (int64_t i = 0; i < burst; ++i) {
      worker->task([&done] { done.fetch_add(1, std::memory_order_release); });
    }
    while (done.load(std::memory_order_acquire) != burst) {
    }
  }
  state.SetItemsProcessed(state.iterations() * burst);
  worker->close();
  scheduler->stop(false);
}
BENCHMARK(BM_WorkerTaskBurst)->Arg(1000)->UseRealTime();

}  // namespace
