// VP9 (non-flexible, one-byte descriptor) and H.265 (RFC 7798 single NAL
// unit and fragmentation unit) payloads as the packetizers write them.
#include <gtest/gtest.h>

#include <vector>

#include "modules/rtp_rtcp/source/rtp_format_h265.h"
#include "modules/rtp_rtcp/source/rtp_format_vp9.h"

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes packets until none are left, so it relies on each NextPacket call lowering NumPackets. The
// buffer has exactly limit bytes, the most a packet may write.
template <typename Packetizer>
std::vector<Bytes> Drain(Packetizer& packetizer, size_t limit) {
  std::vector<Bytes> packets;
  Bytes buffer(limit);
  while (packetizer.NumPackets() > 0) {
    const size_t size = packetizer.NextPacket(buffer.data());
    EXPECT_LE(size, limit);
    packets.emplace_back(buffer.begin(), buffer.begin() + size);
  }
  return packets;
}

TEST(RtpFormatVp9Test, DescriptorMarksBeginEndAndPrediction) {
  struct Case {
    size_t frame_size;
    size_t limit;
    bool inter;
    // The descriptor takes one byte of each packet, so this is frame_size / (limit - 1) rounded
    // up: 99 bytes fit in one packet of 100, while 100 bytes need two.
    size_t packets;
  };
  const Case cases[] = {
      {1, 100, false, 1},               // one byte: one packet with B and E
      {99, 100, true, 1},               // exactly fits
      {100, 100, false, 2},             // one byte over
      {65 * 1199 + 1, 1200, true, 66},  // larger than 64 packets
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame_size);
    Bytes frame(c.frame_size);
    // The pattern repeats only every 256 bytes, and chunks of 99 or 1199 bytes are not multiples
    // of that, so lost or swapped chunks show up in the rebuilt frame.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    RtpPacketizerVp9 packetizer;
    RTPVideoHeaderVP9 header;
    header.inter_pic_predicted = c.inter;
    PayloadSizeLimits limits;
    limits.max_payload_len = c.limit;
    ASSERT_TRUE(packetizer.Reset(frame, limits, header));
    const std::vector<Bytes> packets = Drain(packetizer, c.limit);
    ASSERT_EQ(packets.size(), c.packets);
    Bytes rebuilt;
    for (size_t i = 0; i < packets.size(); ++i) {
      // 0x40 marks inter prediction, 0x08 the first packet and 0x04 the last. A lone key-frame
      // packet is 0x0C; the 66-packet inter frame runs 0x48, then 0x40, and ends with 0x44.
      const uint8_t expected =
          static_cast<uint8_t>((c.inter ? 0x40 : 0) | (i == 0 ? 0x08 : 0) | (i + 1 == packets.size() ? 0x04 : 0));
      EXPECT_EQ(packets[i][0], expected) << i;
      rebuilt.insert(rebuilt.end(), packets[i].begin() + 1, packets[i].end());
    }
    EXPECT_EQ(rebuilt, frame);
  }
  RtpPacketizerVp9 packetizer;
  PayloadSizeLimits limits;
  EXPECT_FALSE(packetizer.Reset(Bytes(), limits, RTPVideoHeaderVP9()));  // empty frame
  // The descriptor alone would fill the packet, leaving no byte for the frame.
  limits.max_payload_len = 1;
  EXPECT_FALSE(packetizer.Reset(Bytes(10), limits, RTPVideoHeaderVP9()));  // no room
  EXPECT_EQ(packetizer.NumPackets(), 0u);
}

// Builds a table from {offset, length} pairs without checking them, so that tests can describe
// overlapping units or ones past the payload. Resize must come first, since the loop writes by
// index.
RTPFragmentationHeader Table(std::vector<std::pair<size_t, size_t>> entries) {
  RTPFragmentationHeader table;
  table.Resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    table.fragmentationOffset[i] = entries[i].first;
    table.fragmentationLength[i] = entries[i].second;
  }
  return table;
}

TEST(RtpFormatH265Test, SingleNalUnitsWhenTheyFitFragmentationUnitsOtherwise) {
  // An IDR slice (type 19: header 0x26 0x01) of 10 bytes and a VPS (type
  // 32: 0x40 0x01) of 4 bytes.
  Bytes frame = {0x40, 0x01, 0xA1, 0xA2, 0x26, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
  RtpPacketizerH265 packetizer;
  PayloadSizeLimits limits;
  // The 4-byte VPS fits whole. The 10-byte slice does not: its 2-byte header is dropped and
  // rebuilt in each fragment, and 3 header bytes per packet leave room for 3 of the remaining 8
  // bytes, giving pieces of 3, 3 and 2.
  limits.max_payload_len = 6;
  ASSERT_TRUE(packetizer.Reset(frame, limits, Table({{0, 4}, {4, 10}}), H265PacketizationMode::NonInterleaved));
  const std::vector<Bytes> packets = Drain(packetizer, limits.max_payload_len);
  // 0x62 is type 49 shifted left by one. The third byte is the original type 19 (0x13) plus 0x80
  // on the first fragment and 0x40 on the last.
  const std::vector<Bytes> expected = {
      {0x40, 0x01, 0xA1, 0xA2},     // single NAL unit packet
      {0x62, 0x01, 0x93, 1, 2, 3},  // FU, type 49; S, FuType 19
      {0x62, 0x01, 0x13, 4, 5, 6},
      {0x62, 0x01, 0x53, 7, 8},  // E
  };
  EXPECT_EQ(packets, expected);
}

TEST(RtpFormatH265Test, TablesThatCannotBeSentSendNothing) {
  const Bytes frame = {0x26, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    RTPFragmentationHeader table;
    H265PacketizationMode mode;
    size_t limit;
    bool ok;
  };
  // The payload is 10 bytes, so {2, 9} ends one byte past it, and {11, 0} is refused for its
  // offset although it is empty. A limit of 3 is used up by the fragment headers. Units under 2
  // bytes are passed over, which fails only when nothing else is left to send.
  const Case cases[] = {
      {"empty table", Table({}), H265PacketizationMode::NonInterleaved, 100, false},
      {"only units shorter than a header", Table({{0, 0}, {0, 1}}), H265PacketizationMode::NonInterleaved, 100, false},
      {"entry past the payload", Table({{2, 9}}), H265PacketizationMode::NonInterleaved, 100, false},
      {"offset past the payload", Table({{11, 0}}), H265PacketizationMode::NonInterleaved, 100, false},
      {"too big for single-NAL mode", Table({{0, 10}}), H265PacketizationMode::SingleNalUnit, 5, false},
      {"no room beside the FU headers", Table({{0, 10}}), H265PacketizationMode::NonInterleaved, 3, false},
      {"short units skipped", Table({{0, 1}, {0, 10}}), H265PacketizationMode::NonInterleaved, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpPacketizerH265 packetizer;
    PayloadSizeLimits limits;
    limits.max_payload_len = c.limit;
    EXPECT_EQ(packetizer.Reset(frame, limits, c.table, c.mode), c.ok);
    // A refused table must leave nothing queued; in the accepted one the 1-byte entry adds no
    // packet of its own.
    EXPECT_EQ(packetizer.NumPackets(), c.ok ? 1u : 0u);
  }
}

}  // namespace
}  // namespace webrtc
