// rtc::TaskQueue: owns one webrtc::TaskQueueBase and ends it (Delete) when
// destroyed. Must not be destroyed on its own queue.
#ifndef PLATFORM_WEBRTC_RTC_BASE_TASK_QUEUE_H_
#define PLATFORM_WEBRTC_RTC_BASE_TASK_QUEUE_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "api/task_queue/queued_task.h"
#include "api/task_queue/task_queue_base.h"
#include "rtc_base/task_utils/to_queued_task.h"

namespace rtc {

class TaskQueue {
 public:
  explicit TaskQueue(std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> task_queue)
      : impl_(task_queue.release()) {}
  ~TaskQueue() { impl_->Delete(); }
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  bool IsCurrent() const { return impl_->IsCurrent(); }
  webrtc::TaskQueueBase* Get() { return impl_; }

  void PostTask(std::unique_ptr<webrtc::QueuedTask> task) { impl_->PostTask(std::move(task)); }
  void PostDelayedTask(std::unique_ptr<webrtc::QueuedTask> task, uint32_t milliseconds) {
    impl_->PostDelayedTask(std::move(task), milliseconds);
  }
  // Closures (lambdas) are wrapped in a QueuedTask.
  template <typename Closure,
            typename = std::enable_if_t<!std::is_convertible<Closure, std::unique_ptr<webrtc::QueuedTask>>::value>>
  void PostTask(Closure&& closure) {
    PostTask(webrtc::ToQueuedTask(std::forward<Closure>(closure)));
  }
  template <typename Closure,
            typename = std::enable_if_t<!std::is_convertible<Closure, std::unique_ptr<webrtc::QueuedTask>>::value>>
  void PostDelayedTask(Closure&& closure, uint32_t milliseconds) {
    PostDelayedTask(webrtc::ToQueuedTask(std::forward<Closure>(closure)), milliseconds);
  }

 private:
  webrtc::TaskQueueBase* const impl_;  // owned; freed by its Delete()
};

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_TASK_QUEUE_H_
