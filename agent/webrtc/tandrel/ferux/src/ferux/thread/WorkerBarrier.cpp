#include "thread/WorkerBarrier.h"

#include <chrono>
#include <future>
#include <memory>

namespace ferux {

void awaitQueuedTasks(Worker& worker) {
  if (!worker.isStarted() || worker.hasEnded() || worker.isCurrent()) {
    return;
  }
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> future = ran->get_future();
  worker.task([ran] { ran->set_value(); });
  // A closed worker drops what is posted after its last drain; its thread
  // has then ended, so nothing runs any more either.
  constexpr auto kPoll = std::chrono::milliseconds(10);
  while (future.wait_for(kPoll) != std::future_status::ready) {
    if (worker.hasEnded()) {
      return;
    }
  }
}

}  // namespace ferux
