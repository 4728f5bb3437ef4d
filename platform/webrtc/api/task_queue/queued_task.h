// webrtc::QueuedTask: one unit of work for a task queue or process thread.
#ifndef PLATFORM_WEBRTC_API_TASK_QUEUE_QUEUED_TASK_H_
#define PLATFORM_WEBRTC_API_TASK_QUEUE_QUEUED_TASK_H_

namespace webrtc {

class QueuedTask {
 public:
  virtual ~QueuedTask() = default;
  // Runs the task. True: the queue deletes the task afterwards. False: the
  // task has taken care of its own lifetime (e.g. re-posted itself) and the
  // queue releases it without deleting it.
  virtual bool Run() = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_TASK_QUEUE_QUEUED_TASK_H_
