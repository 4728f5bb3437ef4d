#include "system_wrappers/clock.h"

#include "rtc_base/time_utils.h"

namespace webrtc {
namespace {

class RealTimeClock : public Clock {
 public:
  int64_t TimeInMicroseconds() const override { return rtc::TimeMicros(); }
  int64_t WallTimeInMicroseconds() const override { return rtc::TimeUTCMicros(); }
};

}  // namespace

Clock* Clock::GetRealTimeClock() {
  // Leaked on purpose: process threads may read it while the process exits.
  static Clock* const clock = new RealTimeClock();
  return clock;
}

}  // namespace webrtc
