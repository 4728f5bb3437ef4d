// test-labels: tshark
// The RTCP this toolkit builds, as an independent dissector reads it: each
// packet goes into a capture file as a loopback UDP datagram, and
// `tshark -V` must show the fields that were set and no malformed packet.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "test/rtp_rtcp/rtcp_pcap.h"

namespace webrtc {
namespace {

using test::Dissect;
using test::WritePcap;

// One packet and the text its dissection must contain. Each entry of `fields` is searched for as a
// plain substring, so spelling and spacing have to match tshark's output, while the order of
// entries doesn't matter.
struct Expectation {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::string> fields;
};

std::vector<Expectation> BuiltPackets() {
  std::vector<Expectation> cases;

  // The block is shared: the receiver report below reuses it with some fields changed, and the
  // others, such as the jitter of 300, carry over.
  rtcp::ReportBlock block;
  block.SetMediaSsrc(0x87654321);
  block.SetFractionLost(64);
  block.SetCumulativeLost(17);
  // The upper 16 bits count sequence number wraps and the lower 16 hold the highest number seen,
  // so one wrap and 5 read as 65536 + 5 = 65541.
  block.SetExtHighestSeqNum(0x00010005);
  block.SetJitter(300);
  block.SetLastSr(0xE5008000);
  block.SetDelayLastSr(0x00010000);

  rtcp::SenderReport sr;
  sr.SetSenderSsrc(0x12345678);
  sr.SetNtp(NtpTime(0xE5000001, 0x80000000));
  sr.SetRtpTimestamp(90000);
  sr.SetPacketCount(100);
  sr.SetOctetCount(100000);
  sr.AddReportBlock(block);
  rtcp::Sdes sdes;
  sdes.AddCName(0x12345678, "engine@host");
  rtcp::CompoundPacket sr_compound;
  sr_compound.Append(&sr);
  sr_compound.Append(&sdes);
  cases.push_back(
      {"SR with SDES",
       sr_compound.Build(),
       {"Sender Report (200)", "Sender SSRC: 0x12345678", "RTP timestamp: 90000", "Sender's packet count: 100",
        "Sender's octet count: 100000", "Identifier: 0x87654321", "Fraction lost: 64 / 256",
        "Cumulative number of packets lost: 17", "Extended highest sequence number received: 65541",
        "Interarrival jitter: 300", "Source description (202)", "Text: engine@host"}});

  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(0x0000ABCD);
  // Cumulative loss is a signed 24-bit field, so -3 checks that the sign survives. Both
  // identifiers are expected although the SSRC changes after the first add, so an added block must
  // not follow later edits.
  block.SetCumulativeLost(-3);
  rr.AddReportBlock(block);
  block.SetMediaSsrc(0x11111111);
  rr.AddReportBlock(block);
  cases.push_back({"RR with two blocks",
                   rr.Build(),
                   {"Receiver Report (201)", "Sender SSRC: 0x0000abcd", "Reception report count: 2",
                    "Identifier: 0x87654321", "Identifier: 0x11111111", "Cumulative number of packets lost: -3"}});

  rtcp::Pli pli;
  pli.SetSenderSsrc(1);
  pli.SetMediaSsrc(0x22222222);
  cases.push_back(
      {"PLI",
       pli.Build(),
       {"Payload-specific Feedback (206)", "Picture Loss Indication (1)", "Media source SSRC: 0x22222222"}});

  rtcp::Fir fir;
  fir.SetSenderSsrc(1);
  fir.AddRequestTo(0x33333333, 7);
  cases.push_back(
      {"FIR", fir.Build(), {"Full Intra Request (FIR) Command (4)", "SSRC: 0x33333333", "Command Sequence Number: 7"}});

  rtcp::Nack nack;
  nack.SetSenderSsrc(1);
  nack.SetMediaSsrc(0x44444444);
  // An item holds one id (PID) and a 16-bit mask (BLP) for the ids after it. From PID 100, 101
  // sets bit 0 and 105 sets bit 4, giving 0x0011; 200 is more than 16 away and needs a second
  // item.
  nack.SetPacketIds({100, 101, 105, 200});
  cases.push_back(
      {"NACK",
       nack.Build(),
       {"Generic negative acknowledgement (NACK) (1)", "RTCP Transport Feedback NACK PID: 100",
        "RTCP Transport Feedback NACK BLP: 0x0011 (Frames 101 105 lost)", "RTCP Transport Feedback NACK PID: 200"}});

  rtcp::TransportFeedback fb;
  fb.SetSenderSsrc(1);
  fb.SetMediaSsrc(0x55555555);
  // Times are in microseconds and the reference time on the wire counts 64 ms units, so 640000
  // reads back as 10.
  fb.SetBase(1000, 64000 * 10);
  fb.SetFeedbackSequenceNumber(3);
  // Deltas are sent in 250 us ticks, the first one from the reference time: 1000 us is 4 ticks,
  // then 250 us is 1. The last gap, 101250 - 1250 = 100000 us, is 400 ticks, too many for a
  // one-byte small delta.
  fb.AddReceivedPacket(1000, 64000 * 10 + 1000);
  fb.AddReceivedPacket(1003, 64000 * 10 + 1250);    // 1001, 1002 lost.
  fb.AddReceivedPacket(1004, 64000 * 10 + 101250);  // Large delta.
  cases.push_back(
      {"transport-wide feedback",
       fb.Build(),
       {"Transport-wide Congestion Control (Transport-cc) (15)", "Base Sequence Number: 1000", "Packet Status Count: 5",
        "Reference Time: 10", "Feedback Packets Count: 3", "[2 bits Status Vector Chunk]: | SD | NR | NR | SD | LD |",
        "Small Delta: [seq: 1000] 1.000000 ms", "Small Delta: [seq: 1003] 0.250000 ms",
        "Large Delta: [seq: 1004] 100.000000 ms", "RTCP frame length check: OK"}});

  // 100 packets 1 ms apart, every tenth lost, 70 ms of silence after 49.
  rtcp::TransportFeedback many;
  many.SetMediaSsrc(0x55555555);
  // Starting at 65500 makes the sequence number wrap to 0 at i = 36.
  many.SetBase(65500, 0);
  int64_t t = 0;
  for (uint16_t i = 0; i < 100; ++i) {
    // Since i = 49 is lost, the delta at i = 50 (sequence number 14) runs from i = 48: 1000 +
    // 70000 = 71000 us, above the 63.75 ms a small delta can hold.
    t += i == 50 ? 70000 : 1000;
    // A loss is a packet that isn't added. Nothing received after i = 99 reveals that last loss,
    // so the status count is 99, not 100.
    if (i % 10 != 9) many.AddReceivedPacket(static_cast<uint16_t>(65500 + i), t);
  }
  cases.push_back({"transport-wide feedback of 100 packets",
                   many.Build(),
                   {"Base Sequence Number: 65500", "Packet Status Count: 99", "[1 bit Status Vector Chunk]",
                    "[2 bits Status Vector Chunk]", "[Run Length Chunk]", "Small Delta: [seq: 65500] 1.000000 ms",
                    "Small Delta: [seq: 0] 1.000000 ms",
                    "Large Delta: [seq: 14] 71.000000 ms",  // 13 lost.
                    "Small Delta: [seq: 54] 2.000000 ms",   // 53 lost.
                    "RTCP frame length check: OK"}});
  return cases;
}

TEST(RtcpTsharkTest, BuiltPacketsDissectCleanly) {
  if (system("tshark -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
  std::vector<Expectation> cases = BuiltPackets();
  std::vector<std::vector<uint8_t>> datagrams;
  for (const Expectation& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    datagrams.push_back(c.bytes);
  }
  const std::string path = std::string(TEST_BINARY_DIR) + "/rtcp-built.pcap";
  WritePcap(path, datagrams);
  std::vector<std::string> frames = Dissect(path);
  // Frames and cases are paired by index, so a count mismatch has to stop the test before
  // `frames[i]` is read.
  ASSERT_EQ(frames.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string& text = frames[i];
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Expert Info (Error"), std::string::npos) << text;
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    for (const std::string& field : cases[i].fields) {
      EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    }
  }
  // A failed ASSERT returns earlier and leaves the capture behind; a failed EXPECT doesn't, so
  // KEEP_PCAP must be set to inspect the file then.
  if (!getenv("KEEP_PCAP")) std::remove(path.c_str());
}

}  // namespace
}  // namespace webrtc
