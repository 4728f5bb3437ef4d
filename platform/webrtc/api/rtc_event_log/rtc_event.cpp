/*
 * Stamps each event with rtc::TimeMicros() at construction, not when it is logged.
 */
#include "api/rtc_event_log/rtc_event.h"

#include "rtc_base/time_utils.h"

namespace webrtc {

RtcEvent::RtcEvent() : timestamp_us_(rtc::TimeMicros()) {}

}  // namespace webrtc
