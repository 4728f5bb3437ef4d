// The task-queue factory that korvel gives every call: it maps the queue
// names that matter onto three queues shared by the whole process
// ("CallTaskQueue", "DecodingQueue" at high priority, "rtp_send_controller"),
// so the number of queue threads does not grow with the number of calls.
//
// Each request for one of those names gets its own TaskQueueProxy with a
// liveness token: deleting the proxy stops its tasks, not the shared queue.
// Requests for any other name get a TaskQueueDummy that drops every task.
#ifndef KORVEL_THREAD_STATICTASKQUEUEFACTORY_H_
#define KORVEL_THREAD_STATICTASKQUEUEFACTORY_H_

#include <cstdint>
#include <memory>

#include "api/task_queue/queued_task.h"
#include "api/task_queue/task_queue_base.h"
#include "api/task_queue/task_queue_factory.h"

namespace korvel {

class StaticTaskQueueFactory : public webrtc::TaskQueueFactory {
 public:
  ~StaticTaskQueueFactory() override {}
  // Safe from any thread; the first call in the process creates the shared
  // queues. `priority` is not used: a proxy runs at its shared queue's.
  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> CreateTaskQueue(absl::string_view name,
                                                                                   Priority priority) const override;

  // Whether the calling thread runs the shared queue `name` (false for any
  // other name).
  static bool isCurrent(absl::string_view name);
};

std::unique_ptr<webrtc::TaskQueueFactory> createStaticTaskQueueFactory();

// One requester's view of a shared queue.
class TaskQueueProxy : public webrtc::TaskQueueBase {
 public:
  explicit TaskQueueProxy(webrtc::TaskQueueBase* taskQueue);

  // Waits until the shared queue has run every task posted through this
  // proxy before (and kills the token there), then frees the proxy. Called
  // on the shared queue itself, it kills the token at once instead of
  // waiting for itself.
  void Delete() override;
  void PostTask(std::unique_ptr<webrtc::QueuedTask> task) override;
  void PostDelayedTask(std::unique_ptr<webrtc::QueuedTask> task, uint32_t milliseconds) override;

 protected:
  ~TaskQueueProxy() override;

 private:
  webrtc::TaskQueueBase* const m_taskQueue;  // not owned: a process-wide queue
  std::shared_ptr<int> m_sp;                 // the liveness token; reset on m_taskQueue's thread
};

// A task posted through a proxy: runs the wrapped task only while the
// proxy's token lives.
class QueuedTaskProxy : public webrtc::QueuedTask {
 public:
  QueuedTaskProxy(std::unique_ptr<webrtc::QueuedTask> task, std::weak_ptr<int> owner);
  ~QueuedTaskProxy() override;
  bool Run() override;

 private:
  std::unique_ptr<webrtc::QueuedTask> m_task;
  const std::weak_ptr<int> m_owner;
};

// The queue of every other name: every task is freed unrun.
class TaskQueueDummy : public webrtc::TaskQueueBase {
 public:
  void Delete() override { delete this; }
  void PostTask(std::unique_ptr<webrtc::QueuedTask>) override {}
  void PostDelayedTask(std::unique_ptr<webrtc::QueuedTask>, uint32_t) override {}

 protected:
  ~TaskQueueDummy() override = default;
};

}  // namespace korvel

#endif  // KORVEL_THREAD_STATICTASKQUEUEFACTORY_H_
