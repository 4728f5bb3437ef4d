/*
 * Makes the stdlib-based factory the engine's default; the caller owns the result.
 */
#include "api/task_queue/default_task_queue_factory.h"

#include "rtc_base/task_queue_stdlib.h"

namespace webrtc {

std::unique_ptr<TaskQueueFactory> CreateDefaultTaskQueueFactory() { return CreateTaskQueueStdlibFactory(); }

}  // namespace webrtc
