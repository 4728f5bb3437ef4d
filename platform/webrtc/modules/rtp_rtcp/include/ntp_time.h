// NTP timestamps as RTCP carries them (RFC 3550, section 4): 32 bits of
// seconds since 1 January 1900 and 32 bits of fraction, and the "compact"
// middle 32 bits (16.16) used by report blocks for LSR and DLSR.
#ifndef MODULES_RTP_RTCP_INCLUDE_NTP_TIME_H_
#define MODULES_RTP_RTCP_INCLUDE_NTP_TIME_H_

#include <cstdint>

namespace webrtc {

class NtpTime {
 public:
  static constexpr uint64_t kFractionsPerSecond = 0x100000000ull;
  // Seconds from the NTP epoch (1900) to the Unix epoch (1970).
  static constexpr uint32_t kNtpJan1970 = 2208988800u;

  constexpr NtpTime() : value_(0) {}
  constexpr explicit NtpTime(uint64_t value) : value_(value) {}
  constexpr NtpTime(uint32_t seconds, uint32_t fractions) : value_((uint64_t{seconds} << 32) | fractions) {}

  // Wall-clock milliseconds since the Unix epoch in NTP form.
  static NtpTime FromUnixMs(int64_t unix_ms);

  // Zero means "no time" in RTCP (a sender report never sent).
  bool Valid() const { return value_ != 0; }
  uint32_t seconds() const { return static_cast<uint32_t>(value_ >> 32); }
  uint32_t fractions() const { return static_cast<uint32_t>(value_); }
  // Milliseconds since the NTP epoch, rounded to the nearest.
  int64_t ToMs() const;
  explicit operator uint64_t() const { return value_; }

  friend bool operator==(NtpTime a, NtpTime b) { return a.value_ == b.value_; }
  friend bool operator!=(NtpTime a, NtpTime b) { return a.value_ != b.value_; }

 private:
  uint64_t value_;
};

// The middle 32 bits of an NTP timestamp (16 bits seconds, 16 fraction).
inline uint32_t CompactNtp(NtpTime ntp) { return (ntp.seconds() << 16) | (ntp.fractions() >> 16); }

// A compact NTP interval (for example now - LSR - DLSR) in milliseconds,
// rounded; intervals with the top bit set (negative) give 0.
int64_t CompactNtpIntervalToMs(uint32_t compact_ntp_interval);

}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_INCLUDE_NTP_TIME_H_
