// Waiting for a task posted to a worker, and detaching a stream's receivers
// that way. A task posted to a closed worker
// never runs and its future is never made ready, so the wait also ends when
// the worker closes (after a grace period in which the worker's final drain
// may still run it).
#ifndef TANDREL_WORKERWAIT_H_
#define TANDREL_WORKERWAIT_H_

#include <chrono>
#include <future>
#include <memory>

#include "ferux/MediaStream.h"
#include "ferux/thread/Worker.h"

namespace tandrel {

// True when `future` became ready; false when `worker` was closed without
// running the task.
template <typename T>
bool waitOnWorker(const std::future<T>& future, const ferux::Worker& worker) {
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
// sinks without a lock, so only then is no delivery to them in progress.
inline void detachSinks(const std::shared_ptr<ferux::MediaStream>& stream) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> future = done->get_future();
  std::shared_ptr<ferux::Worker> worker = stream->getWorker();
  worker->task([stream, done] {
    stream->getFeedbackSource()->setFeedbackSink(nullptr);
    stream->setVideoSink(nullptr);
    stream->setAudioSink(nullptr);
    stream->setEventSink(nullptr);
    done->set_value();
  });
  waitOnWorker(future, *worker);
}

}  // namespace tandrel

#endif  // TANDREL_WORKERWAIT_H_
