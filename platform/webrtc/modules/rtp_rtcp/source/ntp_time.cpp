/*
 * Converts between millisecond counts and NTP fixed-point times, rounding to the nearest unit.
 */
#include "modules/rtp_rtcp/include/ntp_time.h"

namespace webrtc {

NtpTime NtpTime::FromUnixMs(int64_t unix_ms) {
  uint64_t ms = static_cast<uint64_t>(unix_ms);
  uint64_t seconds = ms / 1000 + kNtpJan1970;
  uint64_t fractions = ((ms % 1000) * kFractionsPerSecond + 500) / 1000;
  return NtpTime(static_cast<uint32_t>(seconds), static_cast<uint32_t>(fractions));
}

// The result stays on the NTP epoch: the kNtpJan1970 offset that FromUnixMs adds is not taken off
// here.
int64_t NtpTime::ToMs() const {
  uint64_t frac_ms = (uint64_t{fractions()} * 1000 + kFractionsPerSecond / 2) / kFractionsPerSecond;
  return int64_t{seconds()} * 1000 + static_cast<int64_t>(frac_ms);
}

int64_t CompactNtpIntervalToMs(uint32_t compact_ntp_interval) {
  // A set top bit is how a wrapped, negative difference looks, so it counts as 0.
  if (compact_ntp_interval & 0x80000000u) return 0;
  // Units of 1/65536 second, rounded: 0x00018000 gives 1500 ms.
  return (int64_t{compact_ntp_interval} * 1000 + 0x8000) >> 16;
}

}  // namespace webrtc
