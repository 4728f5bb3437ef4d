// The engine's task queue: one named thread, a FIFO of immediate tasks and
// a list of delayed tasks ordered by due time (ties: posting order).
#ifndef PLATFORM_WEBRTC_RTC_BASE_TASK_QUEUE_STDLIB_H_
#define PLATFORM_WEBRTC_RTC_BASE_TASK_QUEUE_STDLIB_H_

#include <memory>

#include "api/task_queue/task_queue_factory.h"

namespace webrtc {

std::unique_ptr<TaskQueueFactory> CreateTaskQueueStdlibFactory();

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_TASK_QUEUE_STDLIB_H_
