// webrtc::RtcEventLog: where engine objects record their events.
#ifndef PLATFORM_WEBRTC_API_RTC_EVENT_LOG_RTC_EVENT_LOG_H_
#define PLATFORM_WEBRTC_API_RTC_EVENT_LOG_RTC_EVENT_LOG_H_

#include <memory>

#include "api/rtc_event_log/rtc_event.h"

namespace webrtc {

class RtcEventLog {
 public:
  virtual ~RtcEventLog() = default;
  // Records `event`; may be called from any thread.
  virtual void Log(std::unique_ptr<RtcEvent> event) = 0;
};

// Discards every event.
class RtcEventLogNull final : public RtcEventLog {
 public:
  void Log(std::unique_ptr<RtcEvent> event) override { (void)event; }
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_RTC_EVENT_LOG_RTC_EVENT_LOG_H_
