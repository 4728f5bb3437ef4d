// Generic NACK, PLI, FIR and REMB.
#include <gtest/gtest.h>

#include "modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/remb.h"
#include "test/rtp_rtcp/rtcp_test_util.h"

namespace webrtc {
namespace {

using rtcp::Fir;
using rtcp::Nack;
using rtcp::Pli;
using rtcp::Remb;
using test::Bytes;
using test::ExpectTruncationsRefused;
using test::ParseAs;

TEST(RtcpFeedbackTest, NackPacksLostNumbersIntoEntries) {
  constexpr uint8_t kNack[] = {
      0x81, 0xCD, 0x00, 0x05,  // V=2 FMT=1 | PT=205 | length 5
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x00, 0x00, 0x00, 0x02,  // media SSRC
      0x00, 0x64, 0x80, 0x11,  // PID 100 | BLP: 101, 105, 116
      0x00, 0x75, 0x00, 0x00,  // PID 117 (17 after 100) | BLP 0
      0x00, 0xC8, 0x00, 0x00,  // PID 200 | BLP 0
  };
  const std::vector<uint16_t> kLost = {100, 101, 105, 116, 117, 200};
  Nack nack;
  nack.SetSenderSsrc(1);
  nack.SetMediaSsrc(2);
  nack.SetPacketIds(kLost);
  EXPECT_EQ(nack.Build(), Bytes(kNack));

  Nack parsed;
  ASSERT_TRUE(ParseAs(Bytes(kNack), &parsed));
  EXPECT_EQ(parsed.sender_ssrc(), 1u);
  EXPECT_EQ(parsed.media_ssrc(), 2u);
  EXPECT_EQ(parsed.packet_ids(), kLost);
  ExpectTruncationsRefused<Nack>(Bytes(kNack), {4, 5});

  // Across the wrap the bitmask still follows the PID.
  nack.SetPacketIds({65534, 65535, 0, 1});
  ASSERT_TRUE(ParseAs(nack.Build(), &parsed));
  EXPECT_EQ(parsed.packet_ids(), (std::vector<uint16_t>{65534, 65535, 0, 1}));
  EXPECT_EQ(nack.BlockLength(), 16u);

  // No entry: nothing to send.
  nack.SetPacketIds({});
  EXPECT_TRUE(nack.Build().empty());
  Nack odd_parsed;
  std::vector<uint8_t> wrong_fmt = Bytes(kNack);
  wrong_fmt[0] = 0x82;
  EXPECT_FALSE(ParseAs(wrong_fmt, &odd_parsed));
}

TEST(RtcpFeedbackTest, PliRoundTrips) {
  constexpr uint8_t kPli[] = {
      0x81, 0xCE, 0x00, 0x02,  // V=2 FMT=1 | PT=206 | length 2
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x12, 0x34, 0x56, 0x78,  // media SSRC
  };
  Pli pli;
  pli.SetSenderSsrc(1);
  pli.SetMediaSsrc(0x12345678);
  EXPECT_EQ(pli.Build(), Bytes(kPli));
  Pli parsed;
  ASSERT_TRUE(ParseAs(Bytes(kPli), &parsed));
  EXPECT_EQ(parsed.media_ssrc(), 0x12345678u);
  ExpectTruncationsRefused<Pli>(Bytes(kPli));
  std::vector<uint8_t> fir_format = Bytes(kPli);
  fir_format[0] = 0x84;
  EXPECT_FALSE(ParseAs(fir_format, &parsed));
}

TEST(RtcpFeedbackTest, FirRoundTrips) {
  constexpr uint8_t kFir[] = {
      0x84, 0xCE, 0x00, 0x06,  // V=2 FMT=4 | PT=206 | length 6
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x00, 0x00, 0x00, 0x00,  // media SSRC: unused, 0
      0x00, 0x00, 0x00, 0x0A,  // FCI 1: SSRC 10
      0x05, 0x00, 0x00, 0x00,  // seq nr 5 | reserved
      0x00, 0x00, 0x00, 0x0B,  // FCI 2: SSRC 11
      0xFF, 0x00, 0x00, 0x00,  // seq nr 255 | reserved
  };
  Fir fir;
  fir.SetSenderSsrc(1);
  fir.SetMediaSsrc(99);  // Not written: FIR names its targets in the FCI.
  fir.AddRequestTo(10, 5);
  fir.AddRequestTo(11, 255);
  EXPECT_EQ(fir.Build(), Bytes(kFir));
  Fir parsed;
  ASSERT_TRUE(ParseAs(Bytes(kFir), &parsed));
  ASSERT_EQ(parsed.requests().size(), 2u);
  EXPECT_EQ(parsed.requests()[1].ssrc, 11u);
  EXPECT_EQ(parsed.requests()[1].seq_nr, 255);
  ExpectTruncationsRefused<Fir>(Bytes(kFir), {5});
  // Half an entry is refused.
  std::vector<uint8_t> half(kFir, kFir + 24);
  half[3] = 5;
  EXPECT_FALSE(ParseAs(half, &parsed));
  EXPECT_TRUE(Fir().Build().empty());
}

TEST(RtcpFeedbackTest, RembParses) {
  constexpr uint8_t kRemb[] = {
      0x8F, 0xCE, 0x00, 0x06,  // V=2 FMT=15 | PT=206 | length 6
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x00, 0x00, 0x00, 0x00,  // media SSRC 0
      'R',  'E',  'M',  'B',   // identifier
      0x02, 0x0B, 0xD0, 0x90,  // 2 SSRCs | exp 2 | mantissa 250000
      0x00, 0x00, 0x00, 0x0A,  // SSRC 10
      0x00, 0x00, 0x00, 0x0B,  // SSRC 11
  };
  Remb remb;
  ASSERT_TRUE(ParseAs(Bytes(kRemb), &remb));
  EXPECT_EQ(remb.sender_ssrc(), 1u);
  EXPECT_EQ(remb.bitrate_bps(), 1000000u);
  EXPECT_EQ(remb.ssrcs(), (std::vector<uint32_t>{10, 11}));
  ExpectTruncationsRefused<Remb>(Bytes(kRemb));

  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  } const kBad[] = {
      {"another application message", 12, 'X'},
      {"more SSRCs than the body holds", 16, 3},
      {"bitrate beyond 64 bits", 17, 0xFF},  // exp 63, mantissa >= 2.
  };
  for (const Case& c : kBad) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Bytes(kRemb);
    bytes[c.offset] = c.value;
    EXPECT_FALSE(ParseAs(bytes, &remb));
  }
}

}  // namespace
}  // namespace webrtc
