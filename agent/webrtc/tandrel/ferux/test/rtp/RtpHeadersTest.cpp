// The RTP and RTCP views read and write every field at its wire position.
#include "rtp/RtpHeaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ferux {
namespace {

// A whole view's room: an RTCP view is longer than most blocks.
struct RtcpBuffer {
  explicit RtcpBuffer(const uint8_t* data = nullptr, size_t size = 0) {
    if (data != nullptr) std::memcpy(bytes, data, size);
  }
  RtcpHeader* view() { return reinterpret_cast<RtcpHeader*>(bytes); }
  alignas(4) uint8_t bytes[sizeof(RtcpHeader)] = {};
};

// RTP with a one-byte header extension of one word.
alignas(4) const uint8_t kRtpWithExtension[] = {
    0x90, 0xE0, 0x12, 0x34,  // V=2 X=1 CC=0, M=1 PT=96, seq 0x1234
    0xDE, 0xAD, 0xBE, 0xEF,  // timestamp
    0x11, 0x22, 0x33, 0x44,  // SSRC
    0xBE, 0xDE, 0x00, 0x01,  // one-byte profile, 1 word
    0x10, 0xAB, 0x00, 0x00,  // id 1 len 0: 0xAB, padding
    0x01, 0x02, 0x03, 0x04,  // payload
};

TEST(RtpHeaderTest, ReadsFieldsAtWirePositions) {
  const auto* head = reinterpret_cast<const RtpHeader*>(kRtpWithExtension);
  EXPECT_EQ(head->getVersion(), 2);
  EXPECT_EQ(head->hasPadding(), 0);
  EXPECT_EQ(head->getExtension(), 1);
  EXPECT_EQ(head->getCc(), 0);
  EXPECT_EQ(head->getMarker(), 1);
  EXPECT_EQ(head->getPayloadType(), 96);
  EXPECT_EQ(head->getSeqNumber(), 0x1234);
  EXPECT_EQ(head->getTimestamp(), 0xDEADBEEFu);
  EXPECT_EQ(head->getSSRC(), 0x11223344u);
  EXPECT_EQ(head->getExtId(), 0xBEDE);
  EXPECT_EQ(head->getExtLength(), 1);
  EXPECT_EQ(head->getHeaderLength(), 20);
}

TEST(RtpHeaderTest, SettersRebuildTheSameBytes) {
  alignas(4) uint8_t bytes[sizeof(kRtpWithExtension)] = {};
  auto* head = reinterpret_cast<RtpHeader*>(bytes);
  head->setVersion(2);
  head->setExtension(1);
  head->setMarker(1);
  head->setPayloadType(96);
  head->setSeqNumber(0x1234);
  head->setTimestamp(0xDEADBEEF);
  head->setSSRC(0x11223344);
  head->setExtId(0xBEDE);
  head->setExtLength(1);
  std::memcpy(bytes + 16, kRtpWithExtension + 16, sizeof(bytes) - 16);
  EXPECT_EQ(0, std::memcmp(bytes, kRtpWithExtension, sizeof(bytes)));

  head->setPadding(1);
  head->setCc(15);
  EXPECT_EQ(bytes[0], 0xBF);  // V=2 P=1 X=1 CC=15
}

TEST(RtpHeaderTest, HeaderLengthCountsCsrcsAndExtension) {
  struct Case {
    uint8_t cc;
    uint8_t extension;
    uint16_t ext_words;
    int expected;
  };
  const Case cases[] = {
      {0, 0, 7, 12},                              // extension length ignored without X
      {2, 0, 0, 20},                              // two CSRCs
      {0, 1, 0, 16},                              // empty extension
      {3, 1, 2, 12 + 12 + 4 + 8},                 // the extension header follows the CSRCs
      {15, 1, 0xFFFF, 12 + 60 + 4 + 4 * 0xFFFF},  // far past any datagram: callers compare
  };
  for (const auto& c : cases) {
    alignas(4) uint8_t bytes[80] = {};
    auto* head = reinterpret_cast<RtpHeader*>(bytes);
    head->setCc(c.cc);
    head->setExtension(c.extension);
    // CSRCs that would read as a huge extension length at bytes 14-15.
    std::memset(bytes + 12, 0xFF, c.cc * 4);
    uint8_t* ext_header = bytes + 12 + c.cc * 4;
    ext_header[0] = 0xBE;
    ext_header[1] = 0xDE;
    ext_header[2] = static_cast<uint8_t>(c.ext_words >> 8);
    ext_header[3] = static_cast<uint8_t>(c.ext_words);
    EXPECT_EQ(head->getHeaderLength(), c.expected) << "cc " << int(c.cc) << " x " << int(c.extension);
  }
}

// Sender report with one report block, as a browser sends it.
alignas(4) const uint8_t kSenderReport[] = {
    0x81, 0xC8, 0x00, 0x0C,  // V=2 RC=1, PT=200, length 12 (52 bytes)
    0x00, 0x00, 0x04, 0xD2,  // sender SSRC 1234
    0xE9, 0x4A, 0x5B, 0x6C,  // NTP seconds
    0x7D, 0x8E, 0x9F, 0x01,  // NTP fraction
    0x00, 0x01, 0x5F, 0x90,  // RTP timestamp 90000
    0x00, 0x00, 0x01, 0x2C,  // packets sent 300
    0x00, 0x04, 0x93, 0xE0,  // octets sent 300000
    0x00, 0x00, 0x16, 0x2E,  // report block: source SSRC 5678
    0x19, 0xFF, 0xFF, 0xFE,  // fraction lost 25, cumulative lost -2
    0x00, 0x03, 0xFF, 0xF0,  // cycles 3, highest sequence number 65520
    0x00, 0x00, 0x00, 0x2A,  // jitter 42
    0x5B, 0x6C, 0x7D, 0x8E,  // last SR
    0x00, 0x01, 0x00, 0x00,  // delay since last SR
};

TEST(RtcpHeaderTest, ReadsSenderReportFields) {
  RtcpBuffer buffer(kSenderReport, sizeof(kSenderReport));
  const RtcpHeader* chead = buffer.view();
  EXPECT_TRUE(chead->isRtcp());
  EXPECT_FALSE(chead->isFeedback());
  EXPECT_EQ(chead->getPacketType(), RTCP_SR_PT);
  EXPECT_EQ(chead->getBlockCount(), 1);
  EXPECT_EQ(chead->getLength(), 12);
  EXPECT_EQ(chead->getSize(), sizeof(kSenderReport));
  EXPECT_EQ(chead->getSSRC(), 1234u);
  EXPECT_EQ(chead->getNtpTimestamp(), 0xE94A5B6C7D8E9F01ull);
  EXPECT_EQ(chead->get32MiddleNtp(), 0x5B6C7D8Eu);
  EXPECT_EQ(chead->getPacketsSent(), 300u);
  EXPECT_EQ(chead->getOctetsSent(), 300000u);
}

TEST(RtcpHeaderTest, ReceiverReportFieldsRoundTrip) {
  // The same report block read as an RR: it starts at byte 8 of the block.
  std::vector<uint8_t> rr = {0x81, 0xC9, 0x00, 0x07, 0x00, 0x00, 0x04, 0xD2};
  rr.insert(rr.end(), kSenderReport + 28, kSenderReport + 52);
  RtcpBuffer in(rr.data(), rr.size());
  RtcpHeader* chead = in.view();
  EXPECT_EQ(chead->getSourceSSRC(), 5678u);
  EXPECT_EQ(chead->getFractionLost(), 25);
  EXPECT_EQ(chead->getLostPackets(), -2);
  EXPECT_EQ(chead->getSeqnumCycles(), 3);
  EXPECT_EQ(chead->getHighestSeqnum(), 65520);
  EXPECT_EQ(chead->getJitter(), 42u);
  EXPECT_EQ(chead->getLastSr(), 0x5B6C7D8Eu);
  EXPECT_EQ(chead->getDelaySinceLastSr(), 0x10000u);

  RtcpBuffer built;
  RtcpHeader* out = built.view();
  out->version = 2;
  out->setBlockCount(1);
  out->setPacketType(RTCP_RR_PT);
  out->setLength(7);
  out->setSSRC(1234);
  out->setSourceSSRC(5678);
  out->setFractionLost(25);
  out->setLostPackets(-2);
  out->setSeqnumCycles(3);
  out->setHighestSeqnum(65520);
  out->setJitter(42);
  out->setLastSr(0x5B6C7D8E);
  out->setDelaySinceLastSr(0x10000);
  EXPECT_EQ(std::vector<uint8_t>(built.bytes, built.bytes + rr.size()), rr);

  out->setLostPackets(0x123456);
  EXPECT_EQ(out->getLostPackets(), 0x123456);
  EXPECT_EQ(out->getFractionLost(), 25);  // the neighbouring byte is kept
}

TEST(RtcpHeaderTest, ClassifiesPacketTypes) {
  struct Case {
    uint8_t packet_type;
    uint8_t fmt;
    bool rtcp;
    bool feedback;
    bool remb;
  };
  const Case cases[] = {
      {96, 0, false, false, false},  {193, 0, false, false, false}, {194, 0, true, false, false},
      {200, 1, true, false, false},  {205, 1, true, true, false},   {206, 1, true, true, false},
      {206, 15, true, true, true},   {205, 15, true, true, false},  {223, 0, true, false, false},
      {224, 0, false, false, false},
  };
  for (const auto& c : cases) {
    RtcpBuffer buffer;
    uint8_t* bytes = buffer.bytes;
    bytes[0] = 0x80;
    RtcpHeader* chead = buffer.view();
    chead->setPacketType(c.packet_type);
    chead->setBlockCount(c.fmt);
    EXPECT_EQ(chead->isRtcp(), c.rtcp) << int(c.packet_type);
    EXPECT_EQ(chead->isFeedback(), c.feedback) << int(c.packet_type);
    EXPECT_EQ(chead->isREMB(), c.remb) << int(c.packet_type) << "/" << int(c.fmt);
    EXPECT_EQ(bytes[0] & 0xE0, 0x80) << "the count must not touch version and padding";
  }
}

TEST(RtcpHeaderTest, RembBitRateEncoding) {
  struct Case {
    uint64_t bit_rate;
    uint8_t bytes[3];  // bytes 17-19
    uint8_t exp;
    uint32_t mantissa;
  };
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00}, 0, 0},
      {262142, {0x03, 0xFF, 0xFE}, 0, 262142},
      {262143, {0x05, 0xFF, 0xFF}, 1, 131071},  // the loop goes on at the limit
      {1000000, {0x0B, 0xD0, 0x90}, 2, 250000},
      {~0ull, {0x00, 0x00, 0x00}, 0, 0},  // exponent runs out at 64 and wraps to 0
  };
  for (const auto& c : cases) {
    RtcpBuffer buffer;
    uint8_t* bytes = buffer.bytes;
    bytes[16] = 7;  // the SSRC count is left alone
    RtcpHeader* chead = buffer.view();
    chead->setREMBBitRate(c.bit_rate);
    EXPECT_EQ(bytes[16], 7);
    EXPECT_EQ(bytes[17], c.bytes[0]) << c.bit_rate;
    EXPECT_EQ(bytes[18], c.bytes[1]) << c.bit_rate;
    EXPECT_EQ(bytes[19], c.bytes[2]) << c.bit_rate;
    EXPECT_EQ(chead->getBrExp(), c.exp);
    EXPECT_EQ(chead->getBrMantis(), c.mantissa);
    EXPECT_EQ(chead->getREMBBitRate(), static_cast<uint64_t>(c.mantissa) << c.exp);
  }
}

TEST(RtcpHeaderTest, RembFeedSsrcsStayInsideTheView) {
  alignas(4) uint8_t bytes[sizeof(RtcpHeader) + 8] = {};
  auto* chead = reinterpret_cast<RtcpHeader*>(bytes);
  chead->setREMBNumSSRC(2);
  chead->setREMBFeedSSRC(0, 0x01020304);
  chead->setREMBFeedSSRC(49, 0xAABBCCDD);
  chead->setREMBFeedSSRC(50, 0xFFFFFFFF);  // past the view's room: ignored
  chead->setREMBFeedSSRC(255, 0xFFFFFFFF);
  EXPECT_EQ(bytes[16], 2);
  EXPECT_EQ(bytes[20], 0x01);
  EXPECT_EQ(bytes[23], 0x04);
  EXPECT_EQ(chead->getREMBFeedSSRC(0), 0x01020304u);
  EXPECT_EQ(chead->getREMBFeedSSRC(49), 0xAABBCCDDu);
  EXPECT_EQ(chead->getREMBFeedSSRC(50), 0u);
  for (size_t i = 220; i < sizeof(bytes); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(RtcpHeaderTest, FeedbackFieldsAtWirePositions) {
  RtcpBuffer buffer;
  uint8_t* bytes = buffer.bytes;
  RtcpHeader* chead = buffer.view();
  chead->setNackPid(0x0102);
  chead->setNackBlp(0x8001);
  EXPECT_EQ(bytes[12], 0x01);
  EXPECT_EQ(bytes[13], 0x02);
  EXPECT_EQ(bytes[14], 0x80);
  EXPECT_EQ(bytes[15], 0x01);
  EXPECT_EQ(chead->getNackPid(), 0x0102);
  EXPECT_EQ(chead->getNackBlp(), 0x8001);

  chead->setFCI(0xCAFEBABE);
  EXPECT_EQ(chead->getFCI(), 0xCAFEBABEu);
  EXPECT_EQ(bytes[12], 0xCA);

  chead->setFIRSourceSSRC(0x0A0B0C0D);
  chead->setFIRSequenceNumber(9);
  EXPECT_EQ(bytes[12], 0x0A);
  EXPECT_EQ(bytes[15], 0x0D);
  EXPECT_EQ(bytes[16], 9);
  EXPECT_EQ(bytes[17], 0);
}

}  // namespace
}  // namespace ferux
