/*
 * Checks the arithmetic for counters that wrap or change units: 16-bit sequence numbers unwrapped
 * to 64 bits, the wrap-aware newer-than test, and conversions between Unix time, 64-bit NTP time
 * and its compact 32-bit form.
 */
#include "modules/rtp_rtcp/include/sequence_number_unwrapper.h"

#include <gtest/gtest.h>

#include "modules/rtp_rtcp/include/ntp_time.h"

namespace webrtc {
namespace {

TEST(SequenceNumberUnwrapperTest, UnwrapsForwardsAndBackwards) {
  struct Step {
    uint16_t value;
    int64_t unwrapped;
  } const kSteps[] = {
      {65534, 65534}, {65535, 65535}, {0, 65536},  // forward wrap
      {65535, 65535}, {1, 65537},                  // late, then on
      {32768, 98304},                              // half the range ahead
      {1, 65537},                                  // half back
      {1, 65537},                                  // repeated
      {40000, 40000},                              // 25537 back
  };
  SequenceNumberUnwrapper unwrapper;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.value);
    // Peek runs before Unwrap so that it works from the state the previous step left; afterwards
    // the last value would be this very one and the check would prove little.
    EXPECT_EQ(unwrapper.PeekUnwrap(s.value), s.unwrapped);
    EXPECT_EQ(unwrapper.Unwrap(s.value), s.unwrapped);
  }
  // Backwards past zero goes negative rather than wrapping again.
  SequenceNumberUnwrapper from_start;
  EXPECT_EQ(from_start.Unwrap(3), 3);
  // From 3, 65535 is 4 back or 65532 ahead; the shorter way gives -1.
  EXPECT_EQ(from_start.Unwrap(65535), -1);
}

TEST(SequenceNumberUnwrapperTest, NewerComparison) {
  EXPECT_TRUE(IsNewerSequenceNumber<uint16_t>(0, 65535));
  EXPECT_FALSE(IsNewerSequenceNumber<uint16_t>(65535, 0));
  EXPECT_FALSE(IsNewerSequenceNumber<uint16_t>(5, 5));
  EXPECT_TRUE(IsNewerSequenceNumber<uint16_t>(32768, 0));  // Tie: larger wins.
  EXPECT_FALSE(IsNewerSequenceNumber<uint16_t>(0, 32768));
  EXPECT_TRUE(IsNewerSequenceNumber<uint32_t>(1, 0xFFFFFFFF));
}

TEST(NtpTimeTest, ConvertsUnixMillisecondsAndCompactForm) {
  NtpTime ntp = NtpTime::FromUnixMs(1500);
  EXPECT_EQ(ntp.seconds(), NtpTime::kNtpJan1970 + 1);
  EXPECT_EQ(ntp.fractions(), 0x80000000u);
  EXPECT_EQ(ntp.ToMs(), int64_t{NtpTime::kNtpJan1970} * 1000 + 1500);
  // The compact form keeps the middle 32 bits: the low 16 of the seconds and the high 16 of the
  // fraction.
  EXPECT_EQ(CompactNtp(NtpTime(0x12345678, 0x9ABCDEF0)), 0x56789ABCu);
  EXPECT_FALSE(NtpTime().Valid());
  // Seconds in 16.16 fixed point, so 0x00018000 is 1.5 s.
  EXPECT_EQ(CompactNtpIntervalToMs(0x00018000), 1500);
  EXPECT_EQ(CompactNtpIntervalToMs(0x80000000), 0);  // Negative.
}

}  // namespace
}  // namespace webrtc
