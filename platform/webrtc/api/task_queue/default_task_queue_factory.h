// The engine's own task queues: one named thread per queue.
#ifndef PLATFORM_WEBRTC_API_TASK_QUEUE_DEFAULT_TASK_QUEUE_FACTORY_H_
#define PLATFORM_WEBRTC_API_TASK_QUEUE_DEFAULT_TASK_QUEUE_FACTORY_H_

#include <memory>

#include "api/task_queue/task_queue_factory.h"

namespace webrtc {

std::unique_ptr<TaskQueueFactory> CreateDefaultTaskQueueFactory();

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_TASK_QUEUE_DEFAULT_TASK_QUEUE_FACTORY_H_
