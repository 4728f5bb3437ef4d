// Sender and receiver reports with report blocks, SDES and BYE.
#include <gtest/gtest.h>

#include "modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "test/rtp_rtcp/rtcp_test_util.h"

namespace webrtc {
namespace {

using rtcp::Bye;
using rtcp::ReceiverReport;
using rtcp::ReportBlock;
using rtcp::Sdes;
using rtcp::SenderReport;
using test::Bytes;
using test::ExpectTruncationsRefused;
using test::ParseAs;

constexpr uint8_t kSenderReport[] = {
    0x81, 0xC8, 0x00, 0x0C,  // V=2 RC=1 | PT=200 | length 12
    0x12, 0x34, 0x56, 0x78,  // sender SSRC
    0xE5, 0x00, 0x00, 0x01,  // NTP seconds
    0x80, 0x00, 0x00, 0x00,  // NTP fraction (0.5 s)
    0x00, 0x01, 0x5F, 0x90,  // RTP timestamp 90000
    0x00, 0x00, 0x00, 0x64,  // packet count 100
    0x00, 0x01, 0x86, 0xA0,  // octet count 100000
    0x87, 0x65, 0x43, 0x21,  // block: source SSRC
    0x40, 0xFF, 0xFF, 0xFE,  // fraction lost 64 | cumulative lost -2
    0x00, 0x01, 0x00, 0x05,  // extended highest sequence number
    0x00, 0x00, 0x01, 0x2C,  // jitter 300
    0xE5, 0x00, 0x80, 0x00,  // LSR
    0x00, 0x01, 0x00, 0x00,  // DLSR (1 s)
};

ReportBlock TestBlock() {
  ReportBlock block;
  block.SetMediaSsrc(0x87654321);
  block.SetFractionLost(64);
  EXPECT_TRUE(block.SetCumulativeLost(-2));
  block.SetExtHighestSeqNum(0x00010005);
  block.SetJitter(300);
  block.SetLastSr(0xE5008000);
  block.SetDelayLastSr(0x00010000);
  return block;
}

TEST(RtcpReportTest, SenderReportBuildsAndParses) {
  SenderReport sr;
  sr.SetSenderSsrc(0x12345678);
  sr.SetNtp(NtpTime(0xE5000001, 0x80000000));
  sr.SetRtpTimestamp(90000);
  sr.SetPacketCount(100);
  sr.SetOctetCount(100000);
  ASSERT_TRUE(sr.AddReportBlock(TestBlock()));
  EXPECT_EQ(sr.Build(), Bytes(kSenderReport));

  SenderReport parsed;
  ASSERT_TRUE(ParseAs(Bytes(kSenderReport), &parsed));
  EXPECT_EQ(parsed.sender_ssrc(), 0x12345678u);
  EXPECT_EQ(parsed.ntp(), NtpTime(0xE5000001, 0x80000000));
  EXPECT_EQ(parsed.rtp_timestamp(), 90000u);
  EXPECT_EQ(parsed.sender_packet_count(), 100u);
  EXPECT_EQ(parsed.sender_octet_count(), 100000u);
  ASSERT_EQ(parsed.report_blocks().size(), 1u);
  const ReportBlock& block = parsed.report_blocks()[0];
  EXPECT_EQ(block.source_ssrc(), 0x87654321u);
  EXPECT_EQ(block.fraction_lost(), 64);
  EXPECT_EQ(block.cumulative_lost(), -2);
  EXPECT_EQ(block.extended_high_seq_num(), 0x00010005u);
  EXPECT_EQ(block.jitter(), 300u);
  EXPECT_EQ(block.last_sr(), 0xE5008000u);
  EXPECT_EQ(block.delay_since_last_sr(), 0x00010000u);

  // Sender info and the announced block must be there in full.
  ExpectTruncationsRefused<SenderReport>(Bytes(kSenderReport));
}

TEST(RtcpReportTest, ReceiverReportRoundTrips) {
  ReceiverReport rr;
  rr.SetSenderSsrc(7);
  EXPECT_EQ(rr.Build(), (std::vector<uint8_t>{0x80, 0xC9, 0x00, 0x01,  //
                                              0x00, 0x00, 0x00, 0x07}));
  for (uint32_t i = 0; i < ReceiverReport::kMaxNumberOfReportBlocks; ++i) {
    ReportBlock block = TestBlock();
    block.SetMediaSsrc(i);
    ASSERT_TRUE(block.SetCumulativeLost(i % 2 ? ReportBlock::kMaxCumulativeLost : ReportBlock::kMinCumulativeLost));
    ASSERT_TRUE(rr.AddReportBlock(block));
  }
  EXPECT_FALSE(rr.AddReportBlock(TestBlock()));  // 31 is the most.

  std::vector<uint8_t> bytes = rr.Build();
  ReceiverReport parsed;
  ASSERT_TRUE(ParseAs(bytes, &parsed));
  EXPECT_EQ(parsed.sender_ssrc(), 7u);
  ASSERT_EQ(parsed.report_blocks().size(), 31u);
  EXPECT_EQ(parsed.report_blocks()[30].source_ssrc(), 30u);
  EXPECT_EQ(parsed.report_blocks()[0].cumulative_lost(), -0x800000);
  EXPECT_EQ(parsed.report_blocks()[1].cumulative_lost(), 0x7FFFFF);
  ExpectTruncationsRefused<ReceiverReport>(bytes);

  ReportBlock block;
  EXPECT_FALSE(block.SetCumulativeLost(0x800000));
  EXPECT_FALSE(block.SetCumulativeLost(-0x800001));
}

TEST(RtcpReportTest, SdesRoundTrips) {
  constexpr uint8_t kSdes[] = {
      0x82, 0xCA, 0x00, 0x06,  // V=2 SC=2 | PT=202 | length 6
      0x00, 0x00, 0x00, 0x01,  // chunk 1: SSRC
      0x01, 0x03, 'a',  'b',   // CNAME len 3 "abc" ...
      'c',  0x00, 0x00, 0x00,  // ... | terminator, padding
      0x00, 0x00, 0x00, 0x02,  // chunk 2: SSRC
      0x01, 0x02, 'x',  'y',   // CNAME len 2 "xy"
      0x00, 0x00, 0x00, 0x00,  // terminator, padding to a full word
  };
  Sdes sdes;
  ASSERT_TRUE(sdes.AddCName(1, "abc"));
  ASSERT_TRUE(sdes.AddCName(2, "xy"));
  EXPECT_EQ(sdes.Build(), Bytes(kSdes));
  EXPECT_FALSE(sdes.AddCName(3, std::string(256, 'a')));

  Sdes parsed;
  ASSERT_TRUE(ParseAs(Bytes(kSdes), &parsed));
  ASSERT_EQ(parsed.chunks().size(), 2u);
  EXPECT_EQ(parsed.chunks()[0].ssrc, 1u);
  EXPECT_EQ(parsed.chunks()[0].cname, "abc");
  EXPECT_EQ(parsed.chunks()[1].cname, "xy");
  ExpectTruncationsRefused<Sdes>(Bytes(kSdes));

  // Other items are skipped; an item running past the body is refused.
  const uint8_t kOtherItem[] = {
      0x81, 0xCA, 0x00, 0x03,  // V=2 SC=1 | PT=202 | length 3
      0x00, 0x00, 0x00, 0x09,  // SSRC
      0x06, 0x01, 'T',  0x01,  // TOOL len 1 "T" | CNAME ...
      0x01, 'c',  0x00, 0x00,  // ... len 1 "c" | terminator, padding
  };
  ASSERT_TRUE(ParseAs(Bytes(kOtherItem), &parsed));
  EXPECT_EQ(parsed.chunks()[0].cname, "c");
  std::vector<uint8_t> lying = Bytes(kOtherItem);
  lying[9] = 0x20;  // TOOL item announces 32 bytes.
  EXPECT_FALSE(ParseAs(lying, &parsed));
}

TEST(RtcpReportTest, ByeRoundTrips) {
  constexpr uint8_t kBye[] = {
      0x82, 0xCB, 0x00, 0x04,  // V=2 SC=2 | PT=203 | length 4
      0x00, 0x00, 0x00, 0x0A,  // sender SSRC
      0x00, 0x00, 0x00, 0x0B,  // CSRC
      0x05, 'c',  'l',  'o',   // reason len 5 "close" ...
      's',  'e',  0x00, 0x00,  // ... | padding
  };
  Bye bye;
  bye.SetSenderSsrc(10);
  ASSERT_TRUE(bye.SetCsrcs({11}));
  ASSERT_TRUE(bye.SetReason("close"));
  EXPECT_EQ(bye.Build(), Bytes(kBye));
  EXPECT_FALSE(bye.SetReason(std::string(256, 'r')));
  EXPECT_FALSE(bye.SetCsrcs(std::vector<uint32_t>(31, 1)));

  Bye parsed;
  ASSERT_TRUE(ParseAs(Bytes(kBye), &parsed));
  EXPECT_EQ(parsed.sender_ssrc(), 10u);
  EXPECT_EQ(parsed.csrcs(), std::vector<uint32_t>{11});
  EXPECT_EQ(parsed.reason(), "close");
  // Cut to the SSRCs the reason is gone, which is valid; cut into the
  // reason or the SSRCs, refused.
  std::vector<uint8_t> no_reason(kBye, kBye + 12);
  no_reason[3] = 2;
  ASSERT_TRUE(ParseAs(no_reason, &parsed));
  EXPECT_EQ(parsed.reason(), "");
  std::vector<uint8_t> cut_reason(kBye, kBye + 16);
  cut_reason[3] = 3;
  EXPECT_FALSE(ParseAs(cut_reason, &parsed));
  std::vector<uint8_t> cut_ssrcs(kBye, kBye + 8);
  cut_ssrcs[3] = 1;
  EXPECT_FALSE(ParseAs(cut_ssrcs, &parsed));
}

TEST(RtcpReportTest, CreateRefusesASmallBuffer) {
  SenderReport sr;
  uint8_t buffer[64];
  size_t index = 20;
  EXPECT_FALSE(sr.Create(buffer, &index, 20 + sr.BlockLength() - 1));
  EXPECT_EQ(index, 20u);
  EXPECT_TRUE(sr.Create(buffer, &index, 20 + sr.BlockLength()));
  EXPECT_EQ(index, 20 + sr.BlockLength());
}

}  // namespace
}  // namespace webrtc
