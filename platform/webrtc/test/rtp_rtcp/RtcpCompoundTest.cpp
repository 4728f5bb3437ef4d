// Walking compound and reduced-size RTCP datagrams.
#include "modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"

#include <gtest/gtest.h>

#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace webrtc {
namespace {

using rtcp::CommonHeader;
using rtcp::CompoundPacket;
using rtcp::CompoundPacketReader;

// Collects packet types until Next() fails. A refused datagram gives an empty list, the same as
// one with no packets.
std::vector<uint8_t> TypesOf(const std::vector<uint8_t>& bytes, RtcpMode mode) {
  CompoundPacketReader reader(bytes.data(), bytes.size(), mode);
  std::vector<uint8_t> types;
  CommonHeader header;
  while (reader.Next(&header)) types.push_back(header.type());
  return types;
}

// Builds a receiver report without blocks, an SDES and a PLI. The report comes first, as compound
// mode demands. Append takes pointers to the local packets, so Build() has to run before they go
// out of scope.
std::vector<uint8_t> RrSdesPli() {
  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(1);
  rtcp::Sdes sdes;
  sdes.AddCName(1, "cname");
  rtcp::Pli pli;
  pli.SetSenderSsrc(1);
  pli.SetMediaSsrc(2);
  CompoundPacket compound;
  compound.Append(&rr);
  compound.Append(&sdes);
  compound.Append(&pli);
  std::vector<uint8_t> bytes = compound.Build();
  EXPECT_EQ(bytes.size(), rr.BlockLength() + sdes.BlockLength() + pli.BlockLength());
  return bytes;
}

TEST(RtcpCompoundTest, WalksEveryPacketOfACompound) {
  const std::vector<uint8_t> bytes = RrSdesPli();
  // The RTCP packet types in the order they were appended: 201 receiver report, 202 SDES, 206
  // payload-specific feedback, here the PLI.
  const std::vector<uint8_t> kTypes = {201, 202, 206};
  EXPECT_EQ(TypesOf(bytes, RtcpMode::kCompound), kTypes);
  EXPECT_EQ(TypesOf(bytes, RtcpMode::kReducedSize), kTypes);
  EXPECT_TRUE(TypesOf(bytes, RtcpMode::kOff).empty());

  // An unknown type inside is walked over like any other, and the padding of
  // the last packet is skipped with it.
  rtcp::TransportFeedback fb;  // Padded: 20 + 2 + 1 bytes -> 24.
  fb.SetBase(0, 0);
  fb.AddReceivedPacket(0, 0);
  std::vector<uint8_t> with_app = bytes;
  // The length field counts 32-bit words less one: 2 means (2 + 1) * 4 = 12 bytes, the size of
  // this array. 0xCC is type 204.
  const uint8_t kApp[] = {0x80, 0xCC, 0x00, 0x02, 0, 0, 0, 1, 'n', 'a', 'm', 'e'};
  with_app.insert(with_app.end(), kApp, kApp + sizeof(kApp));
  std::vector<uint8_t> fb_bytes = fb.Build();
  // 0x20 is the padding bit. Without it the walk below would not exercise padding at all. The
  // padded packet is appended last, since only the last packet of a compound may carry padding.
  ASSERT_EQ(fb_bytes[0] & 0x20, 0x20);
  with_app.insert(with_app.end(), fb_bytes.begin(), fb_bytes.end());
  EXPECT_EQ(TypesOf(with_app, RtcpMode::kCompound), (std::vector<uint8_t>{201, 202, 206, 204, 205}));
}

TEST(RtcpCompoundTest, ReducedSizeAllowsFeedbackAlone) {
  rtcp::Pli pli;
  std::vector<uint8_t> alone = pli.Build();
  EXPECT_EQ(TypesOf(alone, RtcpMode::kReducedSize), std::vector<uint8_t>{206});
  // Compound RTCP must begin with a report.
  CompoundPacketReader reader(alone.data(), alone.size(), RtcpMode::kCompound);
  EXPECT_FALSE(reader.valid());
}

TEST(RtcpCompoundTest, RefusesTheWholeDatagramOnAnyBadLength) {
  const std::vector<uint8_t> good = RrSdesPli();
  // This is also the offset of the second packet, the SDES, whose header the cases below alter.
  const size_t rr_size = 8;  // Header and SSRC.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Alters one byte in a copy, so each case built with it has a single fault and good stays
  // intact.
  auto changed = [&](size_t offset, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[offset] = value;
    return bytes;
  };
  std::vector<uint8_t> trailing = good;
  // Two bytes are too few for the 4-byte common header.
  trailing.push_back(0x80);
  trailing.push_back(0xC9);
  std::vector<uint8_t> cut(good.begin(), good.end() - 4);
  // A length of 0x40 announces (64 + 1) * 4 = 260 bytes, far more than remain. The top two bits of
  // 0x41 give version 1. With the padding bit set, the last byte of the SDES is read as the
  // padding count, and that byte is its 0 terminator.
  const Case kCases[] = {
      {"empty", {}},
      {"second packet announces more than is left", changed(rr_size + 3, 0x40)},
      {"second packet not version 2", changed(rr_size, 0x41)},
      {"padding bit with a count of 0", changed(rr_size, good[rr_size] | 0x20)},
      {"bytes after the last packet", trailing},
      {"last packet cut", cut},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CompoundPacketReader reader(c.bytes.data(), c.bytes.size(), RtcpMode::kReducedSize);
    // The reader must judge the whole datagram before handing out a packet: in every case but the
    // empty one, the report at the front is well formed and would otherwise be returned.
    EXPECT_FALSE(reader.valid());
    CommonHeader header;
    EXPECT_FALSE(reader.Next(&header));  // Nothing is handed out.
  }
}

TEST(RtcpCompoundTest, BuildRefusesWhatDoesNotFit) {
  rtcp::ReceiverReport rr;
  rtcp::Pli pli;
  CompoundPacket compound;
  compound.Append(&rr);
  compound.Append(&pli);
  std::vector<uint8_t> buffer(compound.BlockLength());
  size_t index = 0;
  // One byte short: Create must fail and leave index where it was, so the same buffer and index
  // serve for the next attempt. On success index moves past the bytes written.
  EXPECT_FALSE(compound.Create(buffer.data(), &index, buffer.size() - 1));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(compound.Create(buffer.data(), &index, buffer.size()));
  EXPECT_EQ(index, buffer.size());
}

}  // namespace
}  // namespace webrtc
