#include "korvel/thread/StaticTaskQueueFactory.h"

#include <utility>

#include "api/task_queue/default_task_queue_factory.h"
#include "rtc_base/checks.h"
#include "rtc_base/event.h"
#include "rtc_base/task_utils/to_queued_task.h"

namespace korvel {
namespace {

using QueuePtr = std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>;
using Priority = webrtc::TaskQueueFactory::Priority;

constexpr absl::string_view kCallQueueName = "CallTaskQueue";
constexpr absl::string_view kDecodingQueueName = "DecodingQueue";
constexpr absl::string_view kSendControllerQueueName = "rtp_send_controller";

// The process-wide objects. Function-local statics: each is made once, in
// this order, on the first request, and they are released at process exit
// in reverse order (send-controller queue first, default factory last).
webrtc::TaskQueueFactory* defaultFactory() {
  static const std::unique_ptr<webrtc::TaskQueueFactory> factory = webrtc::CreateDefaultTaskQueueFactory();
  return factory.get();
}
webrtc::TaskQueueBase* callQueue() {
  static const QueuePtr queue = defaultFactory()->CreateTaskQueue(kCallQueueName, Priority::NORMAL);
  return queue.get();
}
webrtc::TaskQueueBase* decodingQueue() {
  static const QueuePtr queue = defaultFactory()->CreateTaskQueue(kDecodingQueueName, Priority::HIGH);
  return queue.get();
}
webrtc::TaskQueueBase* sendControllerQueue() {
  static const QueuePtr queue = defaultFactory()->CreateTaskQueue(kSendControllerQueueName, Priority::NORMAL);
  return queue.get();
}

}  // namespace

// Lifetime of a proxy's token:
// - the proxy holds it from construction until its Delete;
// - every task posted through the proxy holds it weakly, and strongly only
//   while that task runs on the shared queue;
// - it is reset on the shared queue's thread, so no wrapped task starts
//   after the reset, and Delete returns only after the reset.
// A proxy for a shared queue that the engine failed to make would post
// into nothing: that ends the process here (a fatal check, as no caller
// could go on without its queue).
// Delete below shows the two ways in which the token dies.
TaskQueueProxy::TaskQueueProxy(webrtc::TaskQueueBase* taskQueue)
    : m_taskQueue(taskQueue), m_sp(std::make_shared<int>(1)) {
  RTC_CHECK(m_taskQueue);
}

TaskQueueProxy::~TaskQueueProxy() = default;

void TaskQueueProxy::Delete() {
  if (m_taskQueue->IsCurrent()) {
    // Waiting for the reset task would wait for this very thread.
    m_sp.reset();
  } else {
    rtc::Event done;
    m_taskQueue->PostTask(webrtc::ToQueuedTask([this, &done] {
      m_sp.reset();
      done.Set();
    }));
    done.Wait(rtc::Event::kForever, 3000);
  }
  delete this;
}

void TaskQueueProxy::PostTask(std::unique_ptr<webrtc::QueuedTask> task) {
  m_taskQueue->PostTask(std::make_unique<QueuedTaskProxy>(std::move(task), m_sp));
}

void TaskQueueProxy::PostDelayedTask(std::unique_ptr<webrtc::QueuedTask> task, uint32_t milliseconds) {
  m_taskQueue->PostDelayedTask(std::make_unique<QueuedTaskProxy>(std::move(task), m_sp), milliseconds);
}

QueuedTaskProxy::QueuedTaskProxy(std::unique_ptr<webrtc::QueuedTask> task, std::weak_ptr<int> owner)
    : m_task(std::move(task)), m_owner(std::move(owner)) {}

QueuedTaskProxy::~QueuedTaskProxy() = default;

bool QueuedTaskProxy::Run() {
  // Holding the token keeps the proxy's Delete from completing mid-task.
  const std::shared_ptr<int> alive = m_owner.lock();
  if (!alive) return true;  // the proxy is gone: freed unrun with this wrapper
  if (!m_task->Run()) {
    m_task.release();  // the wrapped task keeps itself alive
  }
  return true;
}

std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> StaticTaskQueueFactory::CreateTaskQueue(
    absl::string_view name, Priority) const {
  webrtc::TaskQueueBase* shared = nullptr;
  callQueue();
  decodingQueue();
  sendControllerQueue();
  if (name == kCallQueueName) {
    shared = callQueue();
  } else if (name == kDecodingQueueName) {
    shared = decodingQueue();
  } else if (name == kSendControllerQueueName) {
    shared = sendControllerQueue();
  } else {
    return std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>(new TaskQueueDummy());
  }
  return std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>(new TaskQueueProxy(shared));
}

bool StaticTaskQueueFactory::isCurrent(absl::string_view name) {
  webrtc::TaskQueueBase* const current = webrtc::TaskQueueBase::Current();
  if (!current) return false;
  if (name == kCallQueueName) return current == callQueue();
  if (name == kDecodingQueueName) return current == decodingQueue();
  if (name == kSendControllerQueueName) return current == sendControllerQueue();
  return false;
}

std::unique_ptr<webrtc::TaskQueueFactory> createStaticTaskQueueFactory() {
  return std::make_unique<StaticTaskQueueFactory>();
}

}  // namespace korvel
