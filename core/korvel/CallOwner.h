// What an adapter reaches of the Korvel object that created it: the call
// and the objects that the call is driven with. Adapters hold it as a raw
// pointer and never free it; the Korvel object outlives its adapters.
#ifndef KORVEL_CALLOWNER_H_
#define KORVEL_CALLOWNER_H_

#include <memory>

#include "api/rtc_event_log/rtc_event_log.h"
#include "api/task_queue/task_queue_factory.h"
#include "call/call.h"
#include "rtc_base/task_queue.h"

namespace korvel {

class CallOwner {
 public:
  // Empty until the call has been created on the call queue; read it only
  // from tasks on that queue.
  virtual std::shared_ptr<webrtc::Call> call() = 0;
  virtual std::shared_ptr<webrtc::TaskQueueFactory> taskQueueFactory() = 0;
  // The call queue: runs its tasks on the shared "CallTaskQueue".
  virtual std::shared_ptr<rtc::TaskQueue> taskQueue() = 0;
  virtual std::shared_ptr<webrtc::RtcEventLog> eventLog() = 0;
};

}  // namespace korvel

#endif  // KORVEL_CALLOWNER_H_
