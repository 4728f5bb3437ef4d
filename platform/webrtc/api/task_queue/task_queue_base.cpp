/*
 * Tracks, per thread, which queue's task is running. The setter saves the former value and its
 * destructor restores it, so nested setters unwind in order.
 */
#include "api/task_queue/task_queue_base.h"

namespace webrtc {
namespace {

thread_local TaskQueueBase* current_task_queue = nullptr;

}  // namespace

TaskQueueBase* TaskQueueBase::Current() { return current_task_queue; }

TaskQueueBase::CurrentTaskQueueSetter::CurrentTaskQueueSetter(TaskQueueBase* task_queue)
    : previous_(current_task_queue) {
  current_task_queue = task_queue;
}

TaskQueueBase::CurrentTaskQueueSetter::~CurrentTaskQueueSetter() { current_task_queue = previous_; }

}  // namespace webrtc
