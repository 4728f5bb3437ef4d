// Reception statistics of one stream and its report block (RFC 3550,
// appendix A.3 and A.8): loss counts across the 65535 -> 0 wrap with
// reordering and duplicates, the fraction per interval, the jitter
// estimate from wall-clock stamps, and LSR/DLSR.
#include "modules/rtp_rtcp/source/receive_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace webrtc {
namespace {

constexpr uint32_t kSsrc = 0x1234;
constexpr int64_t kWallClockUs = 1767139200000000;  // 2026 in Unix time

TEST(ReceiveStatisticsTest, NoBlockBeforeTheFirstPacket) {
  StreamStatistician statistics(kSsrc, 90000);
  rtcp::ReportBlock block;
  EXPECT_FALSE(statistics.BuildReportBlock(0, &block));
  statistics.OnSenderReport(NtpTime(1, 2), 0);
  EXPECT_FALSE(statistics.BuildReportBlock(0, &block));
}

TEST(ReceiveStatisticsTest, LossCountsAcrossTheWrap) {
  struct Step {
    std::vector<uint16_t> packets;  // in arrival order
    uint32_t ext_highest;
    int32_t cumulative_lost;
    uint8_t fraction;
  };
  const Step steps[] = {
      // 65530 to 65535 with 65532 missing: 1 of 6 lost.
      {{65530, 65531, 65533, 65534, 65535}, 65535, 1, 256 * 1 / 6},
      // Across the wrap, 65532 arrives late, 2 comes before 1, 3 twice:
      // expected 65530..4 (11), received 12 (a duplicate counts, so the
      // loss goes below 0), no fraction.
      {{0, 2, 65532, 1, 3, 3, 4}, 65536 + 4, -1, 0},
      // 5 to 14 with 7, 8 and 9 lost: 3 of 10.
      {{5, 6, 10, 11, 12, 13, 14}, 65536 + 14, 2, 256 * 3 / 10},
      // Nothing new: no interval.
      {{}, 65536 + 14, 2, 0},
  };
  StreamStatistician statistics(kSsrc, 90000);
  int64_t now_ms = 1000;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.ext_highest);
    for (uint16_t seq : step.packets) statistics.OnRtpPacket(seq, 0, kWallClockUs);
    rtcp::ReportBlock block;
    ASSERT_TRUE(statistics.BuildReportBlock(now_ms += 1000, &block));
    EXPECT_EQ(block.source_ssrc(), kSsrc);
    EXPECT_EQ(block.extended_high_seq_num(), step.ext_highest);
    EXPECT_EQ(block.cumulative_lost(), step.cumulative_lost);
    EXPECT_EQ(block.fraction_lost(), step.fraction);
    EXPECT_EQ(block.last_sr(), 0u);
    EXPECT_EQ(block.delay_since_last_sr(), 0u);
  }
}

TEST(ReceiveStatisticsTest, JitterFromWallClockArrivals) {
  // Frames every 3000 ticks (33.3 ms); arrivals alternate 1 ms early and
  // late, so every D is 2 ms = 180 ticks and J converges to 180. Packets of
  // one frame add no sample; a reordered one neither.
  StreamStatistician statistics(kSsrc, 90000);
  uint16_t seq = 100;
  for (int frame = 0; frame < 400; ++frame) {
    const uint32_t timestamp = 0xFFFF0000u + 3000u * frame;  // wraps too
    const int64_t arrival = kWallClockUs + frame * 100000 / 3 + (frame % 2 ? 1000 : -1000);
    statistics.OnRtpPacket(seq++, timestamp, arrival);
    statistics.OnRtpPacket(seq++, timestamp, arrival + 5000);
  }
  statistics.OnRtpPacket(50, 0, kWallClockUs);  // late: no sample
  rtcp::ReportBlock block;
  ASSERT_TRUE(statistics.BuildReportBlock(0, &block));
  EXPECT_NEAR(block.jitter(), 180u, 2u);

  // Perfectly paced frames: the estimate decays towards 0.
  StreamStatistician steady(kSsrc, 90000);
  for (int frame = 0; frame < 100; ++frame) {
    steady.OnRtpPacket(static_cast<uint16_t>(frame), 3000u * frame, kWallClockUs + frame * 100000 / 3);
  }
  ASSERT_TRUE(steady.BuildReportBlock(0, &block));
  EXPECT_LE(block.jitter(), 1u);
}

TEST(ReceiveStatisticsTest, LastSenderReportAndItsDelay) {
  StreamStatistician statistics(kSsrc, 90000);
  statistics.OnRtpPacket(1, 0, kWallClockUs);
  const NtpTime ntp(0x11223344, 0x55667788);
  statistics.OnSenderReport(ntp, 5000);
  rtcp::ReportBlock block;
  ASSERT_TRUE(statistics.BuildReportBlock(6500, &block));
  EXPECT_EQ(block.last_sr(), 0x33445566u);
  EXPECT_EQ(block.delay_since_last_sr(), 65536u * 3 / 2);  // 1.5 s
}

}  // namespace
}  // namespace webrtc
