// webrtc::ToQueuedTask(closure): wraps any callable in a QueuedTask.
#ifndef PLATFORM_WEBRTC_RTC_BASE_TASK_UTILS_TO_QUEUED_TASK_H_
#define PLATFORM_WEBRTC_RTC_BASE_TASK_UTILS_TO_QUEUED_TASK_H_

#include <memory>
#include <type_traits>
#include <utility>

#include "api/task_queue/queued_task.h"

namespace webrtc {
namespace webrtc_new_closure_impl {

// Keeps its own closure object, so the task can outlive the callable it was made from; whatever
// the closure captured by reference must still live when it runs.
template <typename Closure>
class ClosureTask : public QueuedTask {
 public:
  explicit ClosureTask(Closure&& closure) : closure_(std::forward<Closure>(closure)) {}

 private:
  bool Run() override {
    closure_();
    // True leaves ownership with the queue, which then deletes the task and the closure with it.
    return true;
  }

  typename std::decay<Closure>::type closure_;
};

}  // namespace webrtc_new_closure_impl

template <typename Closure>
std::unique_ptr<QueuedTask> ToQueuedTask(Closure&& closure) {
  return std::make_unique<webrtc_new_closure_impl::ClosureTask<Closure>>(std::forward<Closure>(closure));
}

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_TASK_UTILS_TO_QUEUED_TASK_H_
