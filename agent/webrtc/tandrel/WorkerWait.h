// Waiting for a task posted to a worker, and detaching a stream's receivers
// that way, without a wait that never ends. A task posted to a closed worker
// never runs and its future is never made ready, so the wait also ends when
// the worker closes (after a grace period in which the worker's final drain
// may still run it). A worker that was never started runs nothing until the
// script thread starts its pool, so nothing is waited for there.
#ifndef TANDREL_WORKERWAIT_H_
#define TANDREL_WORKERWAIT_H_

#include <chrono>
#include <future>
#include <memory>

#include "ferux/MediaStream.h"
#include "ferux/thread/Worker.h"

namespace tandrel {

// Whether a task posted to `worker` now will run: false before the pool was
// started and once the worker has begun to close. Script thread (which
// starts the pools, so the answer holds while it waits).
inline bool runsTasks(const ferux::Worker& worker) { return worker.isStarted() && !worker.isClosed(); }

// True when `future` became ready; false at once when `worker` was never
// started, and false when it was closed without running the task.
template <typename T>
bool waitOnWorker(const std::future<T>& future, const ferux::Worker& worker) {
  if (!worker.isStarted()) {
    return false;
  }
  constexpr auto kPoll = std::chrono::milliseconds(10);
  constexpr auto kGrace = std::chrono::milliseconds(200);
  while (future.wait_for(kPoll) != std::future_status::ready) {
    if (worker.isClosed()) {
      return future.wait_for(kGrace) == std::future_status::ready;
    }
  }
  return true;
}

// Detaches the stream's receivers (feedback, video, audio, event sinks) by a
// task on its worker, and waits for it to run: the worker delivers to the
// sinks without a lock, so only then is no delivery to them in progress. On
// a worker that was never started no thread delivers: they are detached here.
inline void detachSinks(const std::shared_ptr<ferux::MediaStream>& stream) {
  auto detach = [](const std::shared_ptr<ferux::MediaStream>& s) {
    s->getFeedbackSource()->setFeedbackSink(nullptr);
    s->setVideoSink(nullptr);
    s->setAudioSink(nullptr);
    s->setEventSink(nullptr);
  };
  std::shared_ptr<ferux::Worker> worker = stream->getWorker();
  if (!worker->isStarted()) {
    detach(stream);
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> future = done->get_future();
  worker->task([stream, done, detach] {
    detach(stream);
    done->set_value();
  });
  waitOnWorker(future, *worker);
}

}  // namespace tandrel

#endif  // TANDREL_WORKERWAIT_H_
