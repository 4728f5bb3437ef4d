// webrtc::TaskQueueBase: a queue that runs tasks one after another on its
// own thread. Posting is safe from any thread.
#ifndef PLATFORM_WEBRTC_API_TASK_QUEUE_TASK_QUEUE_BASE_H_
#define PLATFORM_WEBRTC_API_TASK_QUEUE_TASK_QUEUE_BASE_H_

#include <cstdint>
#include <memory>

#include "api/task_queue/queued_task.h"

namespace webrtc {

class TaskQueueBase {
 public:
  // Ends the queue: no posted task starts after Delete returns, and tasks
  // still pending are freed unrun. Must not be called on the queue itself.
  // The object is gone afterwards.
  virtual void Delete() = 0;
  // Tasks posted without delay run in posting order.
  virtual void PostTask(std::unique_ptr<QueuedTask> task) = 0;
  // Runs `task` no earlier than `milliseconds` from now; tasks due at the
  // same time run in posting order.
  virtual void PostDelayedTask(std::unique_ptr<QueuedTask> task, uint32_t milliseconds) = 0;

  // The queue whose task is running on the calling thread, or null.
  static TaskQueueBase* Current();
  bool IsCurrent() const { return Current() == this; }

 protected:
  // Marks the calling thread as running tasks of `task_queue` while it lives.
  class CurrentTaskQueueSetter {
   public:
    explicit CurrentTaskQueueSetter(TaskQueueBase* task_queue);
    ~CurrentTaskQueueSetter();
    CurrentTaskQueueSetter(const CurrentTaskQueueSetter&) = delete;
    CurrentTaskQueueSetter& operator=(const CurrentTaskQueueSetter&) = delete;

   private:
    TaskQueueBase* const previous_;
  };

  // Only Delete() destroys a queue.
  virtual ~TaskQueueBase() = default;
};

struct TaskQueueDeleter {
  void operator()(TaskQueueBase* task_queue) const { task_queue->Delete(); }
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_TASK_QUEUE_TASK_QUEUE_BASE_H_
