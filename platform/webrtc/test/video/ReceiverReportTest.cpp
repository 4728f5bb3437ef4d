// test-labels: tsan
// Receiver reports of a receive stream end to end: none before the first
// RTP packet, then one about every second whose report block matches what
// the harness fed (extended highest sequence number across the wrap,
// cumulative and fraction lost) and the last sender report (LSR, DLSR).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "test/video/video_receive_harness.h"
#include "test/watchdog.h"

namespace webrtc {
namespace {

using test::Steady;
using test::VideoReceiveHarness;

// An RTP packet of the remote SSRC with a payload type no decoder takes.
std::vector<uint8_t> MediaPacket(uint16_t seq, uint32_t timestamp) {
  RtpPacket packet;
  packet.SetPayloadType(96);
  packet.SetSequenceNumber(seq);
  packet.SetTimestamp(timestamp);
  packet.SetSsrc(test::kRemoteSsrc);
  packet.AllocatePayload(100);
  return std::vector<uint8_t>(packet.data(), packet.data() + packet.size());
}

// Waits up to `limit` for the `count`-th report block.
std::vector<rtcp::ReportBlock> WaitForReports(VideoReceiveHarness* harness, size_t count, std::chrono::seconds limit) {
  const Steady::time_point end = Steady::now() + limit;
  std::vector<rtcp::ReportBlock> blocks;
  while ((blocks = harness->recording.ReportBlocks()).size() < count && Steady::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return blocks;
}

TEST(ReceiverReportTest, ReportBlocksMatchWhatWasFed) {
  test::Watchdog watchdog(std::chrono::seconds(60), "receiver reports");
  VideoReceiveHarness harness(Clock::GetRealTimeClock());
  harness.CreateStream();
  // No report while nothing has been received.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_TRUE(harness.recording.ReportBlocks().empty());

  // 400 numbers from 65300 on (across the wrap), 13 of them lost, some
  // reordered, one duplicated; 10 packets per frame.
  std::mt19937 rng(7);
  std::set<uint16_t> lost;
  while (lost.size() < 13) lost.insert(static_cast<uint16_t>(65300 + 1 + rng() % 398));
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < 400; ++i) {
    const uint16_t seq = static_cast<uint16_t>(65300 + i);
    if (lost.count(seq) == 0) packets.push_back(MediaPacket(seq, 3000u * (i / 10)));
  }
  for (size_t i = 10; i + 1 < packets.size(); i += 37) std::swap(packets[i], packets[i + 1]);
  packets.insert(packets.begin() + 50, packets[49]);
  rtcp::SenderReport sr;
  sr.SetSenderSsrc(test::kRemoteSsrc);
  sr.SetNtp(NtpTime(0xE0000001, 0x80000000));
  const Steady::time_point fed = Steady::now();
  harness.Deliver(packets);
  EXPECT_EQ(harness.DeliverNow(sr.Build()), PacketReceiver::DELIVERY_OK);

  // The first report may have been sent while the packets came in: look
  // at the first one sent after all of them.
  const size_t before = harness.recording.ReportBlocks().size();
  const std::vector<rtcp::ReportBlock> blocks = WaitForReports(&harness, before + 2, std::chrono::seconds(10));
  ASSERT_GE(blocks.size(), before + 2);
  const rtcp::ReportBlock& block = blocks[before];
  EXPECT_EQ(block.source_ssrc(), test::kRemoteSsrc);
  EXPECT_EQ(block.extended_high_seq_num(), 65300u + 399u);  // one cycle, then 63
  EXPECT_EQ(block.cumulative_lost(), 13 - 1);               // the duplicate counts as received
  EXPECT_EQ(block.last_sr(), 0x00018000u);
  const auto since_fed = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - fed).count();
  EXPECT_LE(block.delay_since_last_sr(), static_cast<uint32_t>(since_fed * 65536 / 1000 + 1));
  // Nothing since: the next interval has no loss, the counts stay.
  const rtcp::ReportBlock& next = blocks[before + 1];
  EXPECT_EQ(next.fraction_lost(), 0);
  EXPECT_EQ(next.cumulative_lost(), block.cumulative_lost());
  EXPECT_EQ(next.extended_high_seq_num(), block.extended_high_seq_num());
  EXPECT_GT(next.delay_since_last_sr(), block.delay_since_last_sr());
  EXPECT_EQ(harness.recording.CheckedPliCount(), 0u);
  EXPECT_EQ(harness.recording.off_queue_calls.load(), 0);
}

TEST(ReceiverReportTest, ReportsAreAboutOneSecondApart) {
  test::Watchdog watchdog(std::chrono::seconds(60), "report interval");
  VideoReceiveHarness harness(Clock::GetRealTimeClock());
  harness.CreateStream();
  harness.Deliver({MediaPacket(1, 0)});
  ASSERT_GE(WaitForReports(&harness, 3, std::chrono::seconds(10)).size(), 3u);
  std::lock_guard<std::mutex> lock(harness.recording.mutex);
  const auto& sent = harness.recording.rtcp;
  for (size_t i = 1; i < sent.size(); ++i) {
    // Delayed tasks never run early; late ones are the machine's.
    EXPECT_GE(sent[i].first - sent[i - 1].first, std::chrono::milliseconds(950));
  }
}

}  // namespace
}  // namespace webrtc
