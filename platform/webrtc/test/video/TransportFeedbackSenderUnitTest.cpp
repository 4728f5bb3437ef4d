// TransportFeedbackSender driven by hand on a simulated clock: the report
// interval, reports split where one cannot hold the run (more than 65535
// numbers, the size limit), late and duplicate packets, and
// silence while the network is down.
#include "video/transport_feedback_sender.h"

#include <gtest/gtest.h>

#include <vector>

#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"

namespace webrtc {
namespace {

class RecordingTransport : public Transport {
 public:
  bool SendRtp(const uint8_t*, size_t, const PacketOptions&) override { return false; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    rtcp::CommonHeader header;
    EXPECT_TRUE(header.Parse(packet, length));
    EXPECT_EQ(header.packet_size(), length);
    rtcp::TransportFeedback feedback;
    EXPECT_TRUE(feedback.Parse(header));
    EXPECT_LE(length, 1264u);
    reports.push_back(feedback);
    return true;
  }
  std::vector<rtcp::TransportFeedback> reports;
};

struct Report {
  uint16_t base;
  size_t status_count;
  size_t received;
};

std::vector<Report> Summary(const std::vector<rtcp::TransportFeedback>& reports) {
  std::vector<Report> summary;
  for (const auto& r : reports)
    summary.push_back({r.GetBaseSequence(), r.GetPacketStatusCount(), r.GetReceivedPackets().size()});
  return summary;
}

bool operator==(const Report& a, const Report& b) {
  return a.base == b.base && a.status_count == b.status_count && a.received == b.received;
}
void PrintTo(const Report& r, std::ostream* os) {
  *os << "{" << r.base << ", " << r.status_count << ", " << r.received << "}";
}

class TransportFeedbackSenderUnitTest : public ::testing::Test {
 protected:
  SimulatedClock clock_{1000000};
  RecordingTransport transport_;
  TransportFeedbackSender sender_{&clock_, &transport_, 1, 0x1234};
};

TEST_F(TransportFeedbackSenderUnitTest, IntervalLateDuplicatesAndNetworkState) {
  EXPECT_EQ(sender_.TimeUntilNextProcess(), 100);
  sender_.Process();
  EXPECT_TRUE(transport_.reports.empty());  // nothing received yet
  clock_.AdvanceTimeMilliseconds(30);
  EXPECT_EQ(sender_.TimeUntilNextProcess(), 70);
  clock_.AdvanceTimeMilliseconds(80);
  EXPECT_EQ(sender_.TimeUntilNextProcess(), 0);

  // Down: reported numbers are used up, nothing leaves, and no report is
  // counted.
  sender_.OnPacket(10, 5000);
  sender_.Process();
  EXPECT_TRUE(transport_.reports.empty());

  sender_.SetNetworkUp(true);
  sender_.OnPacket(13, 6000);
  sender_.OnPacket(12, 7000);
  sender_.OnPacket(13, 8000);  // duplicate: the first arrival counts
  sender_.Process();
  sender_.OnPacket(11, 9000);  // late: 11 was reported lost
  sender_.OnPacket(14, 9500);
  sender_.Process();
  ASSERT_EQ(Summary(transport_.reports), (std::vector<Report>{{11, 3, 2}, {14, 1, 1}}));
  const auto& first = transport_.reports[0].GetReceivedPackets();
  EXPECT_EQ(first[0].sequence_number(), 12);
  EXPECT_EQ(first[1].sequence_number(), 13);
  EXPECT_EQ(first[1].delta_us(), -1000);  // 13 at 6000 after 12 at 7000
  EXPECT_EQ(transport_.reports[0].GetFeedbackSequenceNumber(), 0);
  EXPECT_EQ(transport_.reports[1].GetFeedbackSequenceNumber(), 1);
  EXPECT_EQ(transport_.reports[0].media_ssrc(), 0x1234u);
  EXPECT_EQ(transport_.reports[0].sender_ssrc(), 1u);
}

TEST_F(TransportFeedbackSenderUnitTest, RunsThatOneReportCannotHoldAreSplit) {
  sender_.SetNetworkUp(true);
  // 0 to 599, deltas of 70 ms (two bytes each): more than 1200 bytes.
  int64_t t = 1000000;
  for (int i = 0; i < 600; ++i) sender_.OnPacket(static_cast<uint16_t>(i), t += 70000);
  sender_.Process();
  ASSERT_GE(transport_.reports.size(), 2u);
  size_t received = 0;
  uint16_t next = 0;
  for (const auto& report : transport_.reports) {
    EXPECT_EQ(report.GetBaseSequence(), next);
    next = static_cast<uint16_t>(next + report.GetPacketStatusCount());
    received += report.GetReceivedPackets().size();
  }
  EXPECT_EQ(received, 600u);
  EXPECT_EQ(next, 600);

  // More than 65535 numbers in one interval (unwrapped 600 to 90600): the
  // second report starts at the first number the first one left out.
  transport_.reports.clear();
  for (int k = 0; k <= 3; ++k) sender_.OnPacket(static_cast<uint16_t>(600 + 30000 * k), t += 1000);
  sender_.Process();
  EXPECT_EQ(Summary(transport_.reports), (std::vector<Report>{{600, 60001, 3}, {60601, 30000, 1}}));
}

}  // namespace
}  // namespace webrtc
