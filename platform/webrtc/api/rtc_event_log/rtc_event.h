// webrtc::RtcEvent: one event for the engine's event log.
#ifndef PLATFORM_WEBRTC_API_RTC_EVENT_LOG_RTC_EVENT_H_
#define PLATFORM_WEBRTC_API_RTC_EVENT_LOG_RTC_EVENT_H_

#include <cstdint>

namespace webrtc {

class RtcEvent {
 public:
  RtcEvent();
  virtual ~RtcEvent() = default;
  int64_t timestamp_us() const { return timestamp_us_; }

 private:
  const int64_t timestamp_us_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_RTC_EVENT_LOG_RTC_EVENT_H_
