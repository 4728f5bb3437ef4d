/*
 * Checks building, parsing and in-place editing of RTP packets against hand-written wire bytes.
 * Builder tests set fields and compare the whole buffer, while parser tests read the same bytes
 * back, so both directions are held to one layout. The order of calls matters when building: CSRCs
 * come first, then header extensions, then payload, then padding. An extension map links ids on
 * the wire to extension types; without it, elements can be reached only by raw id.
 */
#include "modules/rtp_rtcp/source/rtp_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"

namespace webrtc {
namespace {

constexpr int kTransportSeqId = 3;
constexpr int kMidId = 5;
// Left out of `TestMap()` on purpose, so this element can be reached only through the
// raw-extension calls.
constexpr int kUnknownId = 9;

// CSRCs, one-byte extensions (two known, one unknown) and a payload.
constexpr uint8_t kPacket[] = {
    0x92, 0xEF, 0x12, 0x34,  // V=2 X=1 CC=2 | M=1 PT=111 | seq 0x1234
    0x11, 0x22, 0x33, 0x44,  // timestamp
    0xAA, 0xBB, 0xCC, 0xDD,  // SSRC
    0x00, 0x00, 0x01, 0x01,  // CSRC 1
    0x00, 0x00, 0x02, 0x02,  // CSRC 2
    0xBE, 0xDE, 0x00, 0x03,  // one-byte profile | 3 words
    0x31, 0xAB, 0xCD, 0x52,  // id 3 len 2: 0xABCD | id 5 len 3 ...
    'm',  'i',  'd',  0x90,  // ... "mid" | id 9 len 1 ...
    0x07, 0x00, 0x00, 0x00,  // ... 0x07 | block padding
    0xDE, 0xAD, 0xBE, 0xEF,  // payload
};
// 12 bytes of fixed header + 2 CSRCs of 4 + 4 bytes of extension header + 3 words of extensions =
// 36.
constexpr size_t kHeadersSize = 36;

// The same header fields and MID in the two-byte form.
constexpr uint8_t kTwoBytePacket[] = {
    0x90, 0x60, 0x00, 0x01,  // V=2 X=1 | PT=96 | seq 1
    0x00, 0x00, 0x00, 0x02,  // timestamp
    0x00, 0x00, 0x00, 0x03,  // SSRC
    0x10, 0x00, 0x00, 0x06,  // two-byte profile | 6 words
    0x05, 0x14, 'a',  'b',   // id 5 len 20: "abcdefghijklmnopqrst"
    'c',  'd',  'e',  'f',   //
    'g',  'h',  'i',  'j',   //
    'k',  'l',  'm',  'n',   //
    'o',  'p',  'q',  'r',   //
    's',  't',  0x00, 0x00,  // | block padding
};

// Packets are given a pointer to the map, so each test keeps the result in a local declared before
// the packet.
RtpHeaderExtensionMap TestMap() {
  RtpHeaderExtensionMap map;
  map.Register<TransportSequenceNumber>(kTransportSeqId);
  map.Register<RtpMid>(kMidId);
  return map;
}

std::vector<uint8_t> Bytes(const RtpPacket& packet) {
  return std::vector<uint8_t>(packet.data(), packet.data() + packet.size());
}

// The array size is deduced from the argument, so expected bytes can be compared as a vector with
// a packet's buffer.
template <size_t N>
std::vector<uint8_t> Bytes(const uint8_t (&array)[N]) {
  return std::vector<uint8_t>(array, array + N);
}

TEST(RtpPacketTest, BuildsHeaderCsrcsExtensionsAndPayloadInWireOrder) {
  RtpHeaderExtensionMap map = TestMap();
  RtpPacket packet(&map);
  packet.SetMarker(true);
  packet.SetPayloadType(111);
  packet.SetSequenceNumber(0x1234);
  packet.SetTimestamp(0x11223344);
  packet.SetSsrc(0xAABBCCDD);
  ASSERT_TRUE(packet.SetCsrcs({0x101, 0x202}));
  // Elements land in the order of these calls. They take 3 + 4 + 2 = 9 bytes with their one-byte
  // headers, which zero padding brings to the 12 bytes (3 words) declared in `kPacket`.
  ASSERT_TRUE(packet.SetExtension<TransportSequenceNumber>(uint16_t{0xABCD}));
  ASSERT_TRUE(packet.SetExtension<RtpMid>(std::string("mid")));
  // The returned view is the element's data inside the packet, so writing to it fills in the
  // value.
  rtc::ArrayView<uint8_t> raw = packet.AllocateRawExtension(kUnknownId, 1);
  ASSERT_EQ(raw.size(), 1u);
  raw[0] = 0x07;
  uint8_t* payload = packet.SetPayloadSize(4);
  ASSERT_NE(payload, nullptr);
  const uint8_t kPayload[] = {0xDE, 0xAD, 0xBE, 0xEF};
  std::copy(kPayload, kPayload + 4, payload);

  EXPECT_EQ(Bytes(packet), Bytes(kPacket));
  EXPECT_EQ(packet.headers_size(), kHeadersSize);
  // No CSRC change once extensions are there.
  EXPECT_FALSE(packet.SetCsrcs({1}));
}

TEST(RtpPacketTest, ParsesEveryField) {
  RtpHeaderExtensionMap map = TestMap();
  RtpPacket packet(&map);
  ASSERT_TRUE(packet.Parse(kPacket, sizeof(kPacket)));
  EXPECT_TRUE(packet.Marker());
  EXPECT_EQ(packet.PayloadType(), 111);
  EXPECT_EQ(packet.SequenceNumber(), 0x1234);
  EXPECT_EQ(packet.Timestamp(), 0x11223344u);
  EXPECT_EQ(packet.Ssrc(), 0xAABBCCDDu);
  EXPECT_EQ(packet.Csrcs(), (std::vector<uint32_t>{0x101, 0x202}));
  uint16_t transport_seq = 0;
  EXPECT_TRUE(packet.GetExtension<TransportSequenceNumber>(&transport_seq));
  EXPECT_EQ(transport_seq, 0xABCD);
  std::string mid;
  EXPECT_TRUE(packet.GetExtension<RtpMid>(&mid));
  EXPECT_EQ(mid, "mid");
  ASSERT_EQ(packet.GetRawExtension(kUnknownId).size(), 1u);
  EXPECT_EQ(packet.GetRawExtension(kUnknownId)[0], 0x07);
  EXPECT_EQ(packet.headers_size(), kHeadersSize);
  EXPECT_EQ(packet.payload_size(), 4u);
  EXPECT_EQ(packet.payload()[0], 0xDE);
  EXPECT_EQ(packet.padding_size(), 0u);

  // Without ids the elements are there but not found by type.
  RtpPacket unmapped;
  ASSERT_TRUE(unmapped.Parse(kPacket, sizeof(kPacket)));
  EXPECT_FALSE(unmapped.HasExtension<RtpMid>());
  // Applies the ids to elements already found by `Parse`, with no second parse of the bytes.
  unmapped.IdentifyExtensions(map);
  EXPECT_TRUE(unmapped.HasExtension<RtpMid>());
}

TEST(RtpPacketTest, RewritesAnExistingElementInPlaceAndKeepsTheRest) {
  RtpHeaderExtensionMap map = TestMap();
  RtpPacket packet(&map);
  ASSERT_TRUE(packet.Parse(kPacket, sizeof(kPacket)));

  // A MID of the same length overwrites the element; other lengths are
  // refused, as are new elements in a packet with a payload.
  EXPECT_TRUE(packet.AllocateExtension(kRtpExtensionMid, 2).empty());
  EXPECT_TRUE(packet.AllocateExtension(kRtpExtensionMid, 4).empty());
  EXPECT_TRUE(packet.AllocateRawExtension(2, 1).empty());
  rtc::ArrayView<uint8_t> room = packet.AllocateExtension(kRtpExtensionMid, 3);
  ASSERT_EQ(room.size(), 3u);
  ASSERT_TRUE(BaseRtpStringExtension::Write(room, "xyz"));

  // The MID text starts at offset 28: the extension header ends at 24, the id 3 element takes 24
  // to 26, and 27 is the MID's own element header. All other bytes must stay as they were.
  std::vector<uint8_t> expected = Bytes(kPacket);
  expected[28] = 'x';
  expected[29] = 'y';
  expected[30] = 'z';
  EXPECT_EQ(Bytes(packet), expected);
}

// The first element picks the form of the block. One-byte form takes ids 1 to 14 and lengths 1 to
// 16; anything larger needs two-byte form, up to 255 for both. A block already in one-byte form
// isn't converted, so a request beyond its limits is refused.
TEST(RtpPacketTest, AllocateExtensionRules) {
  struct Case {
    const char* name;
    bool one_byte_element_first;  // An element of id 1, length 1, first.
    bool with_payload;
    int id;
    size_t length;
    bool granted;
    uint16_t profile;  // Of the packet afterwards; 0: no extension block.
  } const kCases[] = {
      {"fresh, one-byte limits", false, false, 14, 16, true, 0xBEDE},
      {"fresh, id 15 takes two-byte", false, false, 15, 1, true, 0x1000},
      {"fresh, 17 bytes take two-byte", false, false, 1, 17, true, 0x1000},
      {"fresh, id 255 length 255", false, false, 255, 255, true, 0x1000},
      {"one-byte form, id 15 refused", true, false, 15, 1, false, 0xBEDE},
      {"one-byte form, 17 bytes refused", true, false, 2, 17, false, 0xBEDE},
      {"one-byte form, within limits", true, false, 2, 16, true, 0xBEDE},
      {"existing id, other length refused", true, false, 1, 2, false, 0xBEDE},
      {"existing id, same length", true, false, 1, 1, true, 0xBEDE},
      {"payload present refused", false, true, 1, 1, false, 0},
      {"id 0 refused", false, false, 0, 1, false, 0},
      {"id 256 refused", false, false, 256, 1, false, 0},
      {"length 256 refused", false, false, 1, 256, false, 0},
      {"length 0 refused", false, false, 1, 0, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RtpPacket packet;
    if (c.one_byte_element_first) {
      ASSERT_FALSE(packet.AllocateRawExtension(1, 1).empty());
    }
    if (c.with_payload) packet.SetPayloadSize(10);
    rtc::ArrayView<uint8_t> room = packet.AllocateRawExtension(c.id, c.length);
    EXPECT_EQ(!room.empty(), c.granted);
    if (c.granted) {
      EXPECT_EQ(room.size(), c.length);
    }
    // These packets have no CSRCs, so an extension block, if there is one, starts right after the
    // 12-byte fixed header with its 16-bit profile. A refused request on a fresh packet must not
    // leave an empty block behind, hence the expected 0.
    uint16_t profile =
        packet.headers_size() > 12 ? static_cast<uint16_t>(packet.data()[12] << 8 | packet.data()[13]) : 0;
    EXPECT_EQ(profile, c.profile);
    // Whatever was granted parses back.
    RtpPacket reparsed;
    ASSERT_TRUE(reparsed.Parse(packet.data(), packet.size()));
    // A refusal must not harm an element that was already there: asking for id 1 with length 2
    // fails, and the original 1-byte element is still found.
    size_t before = c.one_byte_element_first && c.id == 1 ? 1 : 0;
    EXPECT_EQ(reparsed.GetRawExtension(c.id).size(), c.granted ? c.length : before);
  }

  // Unregistered types and a full buffer are refused.
  RtpPacket small(nullptr, 20);
  EXPECT_TRUE(small.AllocateExtension(kRtpExtensionMid, 1).empty());
  EXPECT_TRUE(small.AllocateRawExtension(1, 4).empty());  // 12 + 4 + 8 > 20.
  // Fits exactly: 12 + 4 + (1 + 3) = 20.
  EXPECT_FALSE(small.AllocateRawExtension(1, 3).empty());
}

TEST(RtpPacketTest, TwoByteFormRoundTrip) {
  RtpHeaderExtensionMap map = TestMap();
  RtpPacket packet(&map);
  packet.SetPayloadType(96);
  packet.SetSequenceNumber(1);
  packet.SetTimestamp(2);
  packet.SetSsrc(3);
  // 20 characters exceed the 16 that a one-byte element can hold, so the block starts in two-byte
  // form. Its 2 + 20 = 22 bytes are padded to 24, the 6 words in the expected header.
  ASSERT_TRUE(packet.SetExtension<RtpMid>(std::string("abcdefghijklmnopqrst")));
  EXPECT_EQ(Bytes(packet), Bytes(kTwoBytePacket));

  // Later elements join the two-byte form.
  ASSERT_TRUE(packet.SetExtension<TransportSequenceNumber>(uint16_t{7}));
  RtpPacket parsed(&map);
  ASSERT_TRUE(parsed.Parse(packet.data(), packet.size()));
  std::string mid;
  uint16_t transport_seq = 0;
  EXPECT_TRUE(parsed.GetExtension<RtpMid>(&mid));
  EXPECT_EQ(mid, "abcdefghijklmnopqrst");
  EXPECT_TRUE(parsed.GetExtension<TransportSequenceNumber>(&transport_seq));
  EXPECT_EQ(transport_seq, 7);
}

TEST(RtpPacketTest, PaddingRoundTrip) {
  RtpPacket packet;
  packet.SetSequenceNumber(9);
  std::fill_n(packet.SetPayloadSize(3), 3, 0x55);
  ASSERT_TRUE(packet.SetPadding(5));
  ASSERT_EQ(packet.size(), 12u + 3 + 5);
  // 0x20 is the padding bit of the first header byte. The last byte of the packet holds the
  // padding count, which includes that byte itself.
  EXPECT_EQ(packet.data()[0] & 0x20, 0x20);
  EXPECT_EQ(packet.data()[packet.size() - 1], 5);

  RtpPacket parsed;
  ASSERT_TRUE(parsed.Parse(packet.data(), packet.size()));
  EXPECT_EQ(parsed.payload_size(), 3u);
  EXPECT_EQ(parsed.padding_size(), 5u);
  EXPECT_EQ(parsed.payload()[2], 0x55);

  // A padding-only packet (as sent for probing) has no payload.
  RtpPacket probe;
  // The count has to fit in one byte, so 255 is the most padding a packet can carry and 256 is
  // refused below.
  ASSERT_TRUE(probe.SetPadding(255));
  // `parsed` still holds the earlier packet, so this also checks that a new parse replaces the old
  // payload and padding sizes.
  ASSERT_TRUE(parsed.Parse(probe.data(), probe.size()));
  EXPECT_EQ(parsed.payload_size(), 0u);
  EXPECT_EQ(parsed.padding_size(), 255u);
  EXPECT_FALSE(probe.SetPadding(256));
}

// A block that can't be fully interpreted is still accepted and kept byte for byte, but nothing
// may be added to it.
TEST(RtpPacketTest, KeepsBlocksItCannotExtend) {
  // An unknown profile, and a one-byte block cut short by the reserved id 15.
  const uint8_t kUnknownProfile[] = {
      0x90, 0x60, 0x00, 0x01,  // V=2 X=1 | PT=96 | seq 1
      0x00, 0x00, 0x00, 0x02,  // timestamp
      0x00, 0x00, 0x00, 0x03,  // SSRC
      0x12, 0x34, 0x00, 0x01,  // profile 0x1234 | 1 word
      0x31, 0xAB, 0xCD, 0x00,  // opaque
  };
  const uint8_t kReservedId[] = {
      0x90, 0x60, 0x00, 0x01,  // V=2 X=1 | PT=96 | seq 1
      0x00, 0x00, 0x00, 0x02,  // timestamp
      0x00, 0x00, 0x00, 0x03,  // SSRC
      0xBE, 0xDE, 0x00, 0x02,  // one-byte profile | 2 words
      0x50, 0x61, 0xF0, 0x52,  // id 5 len 1 'a' | id 15: stop | ...
      0xAB, 0xCD, 0x00, 0x00,  // ... never read
  };
  RtpHeaderExtensionMap map = TestMap();
  RtpPacket packet(&map);
  ASSERT_TRUE(packet.Parse(kUnknownProfile, sizeof(kUnknownProfile)));
  // The opaque bytes look like an id 3 element in one-byte form, but the profile isn't 0xBEDE, so
  // they must not be read as one. The block still counts towards the header size.
  EXPECT_FALSE(packet.HasExtension<TransportSequenceNumber>());
  EXPECT_EQ(packet.headers_size(), sizeof(kUnknownProfile));
  ASSERT_TRUE(packet.Parse(kReservedId, sizeof(kReservedId)));
  std::string mid;
  EXPECT_TRUE(packet.GetExtension<RtpMid>(&mid));
  // Elements before id 15 remain usable. The 0x52 after it would start another MID element if
  // reading went on.
  EXPECT_EQ(mid, "a");
  // Id 1 is free and valid, so the refusal comes from the state of the block, not from the
  // request.
  EXPECT_TRUE(packet.AllocateRawExtension(1, 1).empty());
  EXPECT_EQ(Bytes(packet), Bytes(kReservedId));
}

TEST(RtpPacketTest, RefusesMalformedPackets) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> kHeader = {0x80, 0x60, 0x00, 0x01, 0, 0, 0, 2, 0, 0, 0, 3};
  // Builds a 12-byte header with its first byte replaced, then appends `rest`. That byte selects
  // what the parser expects next: 0x82 announces two CSRCs, 0x90 an extension block, 0xA0 padding,
  // and 0x40 is version 1.
  auto with = [&](uint8_t first, std::vector<uint8_t> rest) {
    std::vector<uint8_t> bytes = kHeader;
    bytes[0] = first;
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"shorter than the fixed header", std::vector<uint8_t>(11, 0x80)},
      {"version 1", with(0x40, {})},
      {"CSRC count past the end", with(0x82, {0, 0, 0, 1})},
      {"extension header cut", with(0x90, {0xBE, 0xDE})},
      {"extension length past the end", with(0x90, {0xBE, 0xDE, 0, 2, 0x10, 0, 0, 0})},
      {"one-byte element past its block", with(0x90, {0xBE, 0xDE, 0, 1, 0x00, 0x00, 0x00, 0x13})},
      {"two-byte element header cut", with(0x90, {0x10, 0x00, 0, 1, 0x00, 0x00, 0x00, 0x05})},
      {"two-byte element past its block", with(0x90, {0x10, 0x00, 0, 1, 0x05, 0x03, 0xAA, 0xBB})},
      {"padding count 0", with(0xA0, {0xAA, 0x00})},
      {"padding count past the payload", with(0xA0, {0xAA, 0x03})},
      {"padding bit without bytes", with(0xA0, {})},
      {"padding reaching into the header", with(0xA0, {0x0D})},
  };
  RtpHeaderExtensionMap map = TestMap();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RtpPacket packet(&map);
    // A good packet is parsed first so that fields or extensions left over from it would show up
    // after the refusal.
    ASSERT_TRUE(packet.Parse(kPacket, sizeof(kPacket)));
    EXPECT_FALSE(packet.Parse(c.bytes.data(), c.bytes.size()));
    // A refused packet is left empty, not half-read.
    EXPECT_EQ(packet.size(), RtpPacket::kFixedHeaderSize);
    EXPECT_FALSE(packet.HasExtension<RtpMid>());
  }
  RtpPacket packet;
  EXPECT_FALSE(packet.Parse(nullptr, 0));
}

// Cuts `kPacket` at each length from 0 to its full 40 bytes. Below 36 some header part is missing;
// from 36 on the packet is valid with a payload of 0 to 4 bytes, as neither the header nor the
// padding bit fixes a payload length.
TEST(RtpPacketTest, EveryTruncationOfTheHeadersIsRefused) {
  RtpHeaderExtensionMap map = TestMap();
  RtpPacket packet(&map);
  for (size_t size = 0; size <= sizeof(kPacket); ++size) {
    SCOPED_TRACE(size);
    // Copied so that ASan sees a read past the shortened datagram.
    std::vector<uint8_t> cut(kPacket, kPacket + size);
    bool parsed = packet.Parse(cut.data(), cut.size());
    EXPECT_EQ(parsed, size >= kHeadersSize);
    if (parsed) {
      EXPECT_EQ(packet.payload_size(), size - kHeadersSize);
    }
  }
}

}  // namespace
}  // namespace webrtc
