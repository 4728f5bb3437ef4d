// webrtc::CallConfig: what a call is built with. Pointers are not owned and
// outlive the call.
#ifndef PLATFORM_WEBRTC_CALL_CALL_CONFIG_H_
#define PLATFORM_WEBRTC_CALL_CALL_CONFIG_H_

#include "api/rtc_event_log/rtc_event_log.h"
#include "api/task_queue/task_queue_factory.h"
#include "api/transport/webrtc_key_value_config.h"

namespace webrtc {

struct CallConfig {
  explicit CallConfig(RtcEventLog* event_log) : event_log(event_log) {}

  RtcEventLog* event_log = nullptr;                // required
  TaskQueueFactory* task_queue_factory = nullptr;  // required
  const WebRtcKeyValueConfig* trials = nullptr;    // null: the process's field trials
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_CALL_CALL_CONFIG_H_
