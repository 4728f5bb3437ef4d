// webrtc::TaskQueueFactory: makes the task queues of engine objects.
#ifndef PLATFORM_WEBRTC_API_TASK_QUEUE_TASK_QUEUE_FACTORY_H_
#define PLATFORM_WEBRTC_API_TASK_QUEUE_TASK_QUEUE_FACTORY_H_

#include <memory>

#include "absl/strings/string_view.h"
#include "api/task_queue/task_queue_base.h"

namespace webrtc {

class TaskQueueFactory {
 public:
  enum class Priority { NORMAL = 0, HIGH, LOW };

  virtual ~TaskQueueFactory() = default;
  // May be called from any thread.
  virtual std::unique_ptr<TaskQueueBase, TaskQueueDeleter> CreateTaskQueue(absl::string_view name,
                                                                           Priority priority) const = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_TASK_QUEUE_TASK_QUEUE_FACTORY_H_
