// The video packetizers through RTPSenderVideo: VP8 descriptors, H.264
// single NAL unit and FU-A packets from the NAL table, marker and size
// limits, RED encapsulation; and one packet per audio frame.
#include <gtest/gtest.h>

#include <string>

#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"
#include "modules/rtp_rtcp/source/rtp_sender_audio.h"
#include "test/rtp_rtcp_send/send_test_util.h"

namespace webrtc {
namespace {

using test::Bytes;
using test::SendStream;

// Sends synthetic frames through RTPSenderVideo and RTPSenderAudio and checks the packets that
// reach the recording transport. Packets parses the recorded bytes and strips the RED header, so
// the VP8 and H.264 tests read payloads the same way with and without RED. MakeH264 and
// Depacketize mirror each other around the sender: one lays out NAL units with their table, the
// other recovers the units from the payloads. The fixture's bool parameter selects RED, so its
// tests run twice.
constexpr int kVp8Pt = 100;
constexpr int kH264Pt = 127;
constexpr int kRedPt = 116;

// Made so that lost or swapped pieces show up. 13 is odd, so 256 consecutive steps of it give
// different values, and i >> 8 shifts the next block: with seed 0, byte 0 is 0 and byte 256 is
// 3329 mod 256 = 1.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return bytes;
}

struct Sent {
  RtpPacket packet;
  // Lacks the RED byte that packet.payload() still has, so the two can differ by one byte in
  // length.
  Bytes payload;
};

// The stream's packets as parsed, with the RED block taken off when `red`.
std::vector<Sent> Packets(const SendStream& stream, bool red = false) {
  std::vector<Sent> out;
  for (const Bytes& bytes : stream.transport.rtp()) {
    Sent s;
    EXPECT_TRUE(s.packet.Parse(bytes.data(), bytes.size()));
    EXPECT_LE(bytes.size(), RTPSender::kDefaultMaxPacketSize);
    s.payload.assign(s.packet.payload().begin(), s.packet.payload().end());
    if (red) {
      EXPECT_EQ(s.packet.PayloadType(), kRedPt);
      EXPECT_FALSE(s.payload.empty());
      // With a single block, RED adds one byte: a clear top bit and the inner payload type.
      s.payload.erase(s.payload.begin());
    }
    out.push_back(std::move(s));
  }
  return out;
}

RTPVideoHeader Header(VideoCodecType codec, bool key) {
  RTPVideoHeader header;
  header.frame_type = key ? VideoFrameType::kVideoFrameKey : VideoFrameType::kVideoFrameDelta;
  header.codec = codec;
  // Other codecs keep the default variant, as the codec without a packetizer does below.
  if (codec == kVideoCodecVP8) header.video_type_header = RTPVideoHeaderVP8();
  if (codec == kVideoCodecH264) header.video_type_header = RTPVideoHeaderH264();
  return header;
}

class RtpSenderVideoTest : public ::testing::TestWithParam<bool> {
 protected:
  bool red() const { return GetParam(); }
  void SetUp() override {
    // A MID and the transport-wide number take header room, as they will.
    stream_.module->RegisterRtpHeaderExtension(RtpExtension::kMidUri, 1);
    stream_.module->RegisterRtpHeaderExtension(RtpExtension::kTransportSequenceNumberUri, 2);
    // The length counts: these 16 bytes are part of the 36 header bytes that the H.264 test
    // computes its room from.
    stream_.module->SetMid("a-sixteen-byte-m");
    video_ = stream_.MakeVideoSender(red() ? absl::optional<int>(kRedPt) : absl::nullopt);
  }
  // Declared before video_, so the sender made from it is destroyed first.
  SendStream stream_;
  std::unique_ptr<RTPSenderVideo> video_;
};

TEST_P(RtpSenderVideoTest, Vp8FramesSplitEvenlyWithStartBitFirst) {
  // Frame sizes around the packet boundary and up to a large key frame.
  for (size_t size : {size_t{1}, size_t{1100}, size_t{1200}, size_t{5000}, size_t{30000}}) {
    SCOPED_TRACE(size);
    stream_.transport.Clear();
    const Bytes frame = Pattern(size, static_cast<uint8_t>(size));
    RTPVideoHeader header = Header(kVideoCodecVP8, false);
    // Puts 0x20 into the descriptor bytes checked below; the start bit adds 0x10, giving 0x30 on
    // the first packet.
    absl::get<RTPVideoHeaderVP8>(header.video_type_header).nonReference = true;
    ASSERT_TRUE(video_->SendVideo(kVp8Pt, kVideoCodecVP8, 777, 777, frame, nullptr, header, 125));
    std::vector<Sent> sent = Packets(stream_, red());
    ASSERT_FALSE(sent.empty());
    Bytes rebuilt;
    size_t smallest = SIZE_MAX, largest = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      const Bytes& p = sent[i].payload;
      // One descriptor byte and at least one byte of the frame, so no packet goes out without
      // data.
      ASSERT_GE(p.size(), 2u);
      // X=0, N=1, S only on the first packet, PID 0.
      EXPECT_EQ(p[0], i == 0 ? 0x30 : 0x20);
      // Under RED the RTP header carries kRedPt, and the VP8 type is the first byte after it.
      // Comparing the whole byte also requires its top bit to be clear.
      if (red())
        EXPECT_EQ(stream_.transport.rtp()[i][sent[i].packet.headers_size()], kVp8Pt);
      else
        EXPECT_EQ(sent[i].packet.PayloadType(), kVp8Pt);
      EXPECT_EQ(sent[i].packet.Marker(), i + 1 == sent.size());
      EXPECT_EQ(sent[i].packet.Timestamp(), 777u);
      rebuilt.insert(rebuilt.end(), p.begin() + 1, p.end());
      smallest = std::min(smallest, p.size());
      largest = std::max(largest, p.size());
    }
    EXPECT_EQ(rebuilt, frame);
    EXPECT_LE(largest - smallest, 1u);
    // As few packets as the limit allows.
    const size_t per_packet = RTPSender::kDefaultMaxPacketSize - sent[0].packet.headers_size() - (red() ? 1 : 0) - 1;
    // Division rounded up: a size equal to per_packet gives 1 packet, and one byte more gives 2.
    EXPECT_EQ(sent.size(), (size + per_packet - 1) / per_packet);
  }
}

// NAL units (sizes) laid out with 4-byte start codes, and their table.
struct H264Frame {
  Bytes bytes;
  RTPFragmentationHeader table;
  // What the receiver should end up with: the non-empty units without start codes. The table also
  // keeps entries for the empty ones.
  std::vector<Bytes> nalus;
};

// Sizes {10, 4} put the first unit at offset 4 and the second at 18, after start codes at 0 and
// 14.
H264Frame MakeH264(const std::vector<size_t>& sizes) {
  H264Frame f;
  f.table.Resize(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    const uint8_t start[] = {0, 0, 0, 1};
    f.bytes.insert(f.bytes.end(), start, start + 4);
    Bytes nalu = Pattern(sizes[i], static_cast<uint8_t>(i * 31));
    // Replaces the pattern's first byte, which could be any NAL type, with 0x65 for entry 0 and
    // 0x61 for the others. When entry 0 is empty, the frame has no IDR unit.
    if (!nalu.empty()) nalu[0] = static_cast<uint8_t>(0x60 | (i == 0 ? 5 : 1));  // NRI 3, IDR/non-IDR.
    // Taken after the start code is appended, so the offset points at the NAL header itself.
    f.table.fragmentationOffset[i] = f.bytes.size();
    f.table.fragmentationLength[i] = nalu.size();
    f.bytes.insert(f.bytes.end(), nalu.begin(), nalu.end());
    if (!nalu.empty()) f.nalus.push_back(nalu);
  }
  return f;
}

// RFC 6184 depacketizing of single NAL unit and FU-A payloads.
std::vector<Bytes> Depacketize(const std::vector<Sent>& sent) {
  std::vector<Bytes> nalus;
  bool in_fu = false;
  for (const Sent& s : sent) {
    const Bytes& p = s.payload;
    EXPECT_FALSE(p.empty());
    const uint8_t type = p[0] & 0x1F;
    if (type == 28) {
      EXPECT_GE(p.size(), 3u);
      // The second FU-A byte holds the start bit, the end bit and, in its low five bits, the type
      // of the fragmented unit.
      const bool start = p[1] & 0x80, end = p[1] & 0x40;
      // A start bit must come exactly when no unit is open, which catches both a missing start and
      // a repeated one.
      EXPECT_EQ(start, !in_fu);
      // The NAL header isn't sent as such, so it is put together from both bytes: 0x7C and 0x85
      // give 0x60 | 5 = 0x65.
      if (start) nalus.push_back({static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F))});
      nalus.back().insert(nalus.back().end(), p.begin() + 2, p.end());
      in_fu = !end;
    } else {
      EXPECT_FALSE(in_fu);
      EXPECT_LT(type, 24);  // No aggregation packets.
      nalus.push_back(p);
    }
  }
  EXPECT_FALSE(in_fu);
  return nalus;
}

TEST_P(RtpSenderVideoTest, H264SingleNalUnitsWhenTheyFitFuAOtherwise) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    size_t packets;
  };
  // Header room here: 12 + 4 + 17 + 3 (+ pad) = 36 bytes (MID 16, tw 2).
  const size_t room = RTPSender::kDefaultMaxPacketSize - 36 - (red() ? 1 : 0);
  // FU-A drops the one-byte NAL header and spends two bytes per packet. A unit of room + 1 bytes
  // thus leaves room bytes at room - 2 each, which takes two packets. The 30000-byte slice leaves
  // 29999, divided with rounding up, and the 2 in front counts the small units.
  const Case cases[] = {
      {"small units alone", {10, 4, 1}, 3},
      {"exactly one packet", {room}, 1},
      {"one byte over: two fragments", {room + 1}, 2},
      {"zero-length entries skipped", {0, 100, 0, 200, 0}, 2},
      {"parameter sets and a large slice", {20, 5, 30000}, 2 + (29999 + room - 3) / (room - 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream_.transport.Clear();
    H264Frame frame = MakeH264(c.sizes);
    ASSERT_TRUE(video_->SendVideo(kH264Pt, kVideoCodecH264, 90, 90, frame.bytes, &frame.table,
                                  Header(kVideoCodecH264, true), 125));
    std::vector<Sent> sent = Packets(stream_, red());
    ASSERT_EQ(sent.size(), c.packets);
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].packet.Marker(), i + 1 == sent.size());
    }
    EXPECT_EQ(Depacketize(sent), frame.nalus);
  }
}

TEST_P(RtpSenderVideoTest, FramesThatCannotBeSentSendNothing) {
  H264Frame frame = MakeH264({100, 5000});
  RTPFragmentationHeader empty;
  RTPFragmentationHeader zero_only;
  zero_only.Resize(2);
  RTPFragmentationHeader outside = frame.table;
  // The last unit ends exactly at the end of the payload, so one more byte is enough to leave it.
  outside.fragmentationLength[1] += 1;  // Runs one byte past the end.
  RTPVideoHeader single_nal = Header(kVideoCodecH264, true);
  // This mode has no fragmentation, so the 5000-byte unit can't be sent at all.
  absl::get<RTPVideoHeaderH264>(single_nal.video_type_header).packetization_mode = H264PacketizationMode::SingleNalUnit;
  struct Case {
    const char* name;
    VideoCodecType codec;
    const RTPFragmentationHeader* table;
    RTPVideoHeader header;
    size_t payload_size;
  } cases[] = {
      {"empty table", kVideoCodecH264, &empty, Header(kVideoCodecH264, true), frame.bytes.size()},
      {"only empty units", kVideoCodecH264, &zero_only, Header(kVideoCodecH264, true), frame.bytes.size()},
      {"no table", kVideoCodecH264, nullptr, Header(kVideoCodecH264, true), frame.bytes.size()},
      {"unit past the payload", kVideoCodecH264, &outside, Header(kVideoCodecH264, true), frame.bytes.size()},
      {"too large for single NAL mode", kVideoCodecH264, &frame.table, single_nal, frame.bytes.size()},
      {"empty vp8 frame", kVideoCodecVP8, nullptr, Header(kVideoCodecVP8, true), 0},
      {"codec without packetizer", kVideoCodecGeneric, nullptr, Header(kVideoCodecGeneric, true), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(video_->SendVideo(kH264Pt, c.codec, 0, 0,
                                   rtc::ArrayView<const uint8_t>(frame.bytes.data(), c.payload_size), c.table, c.header,
                                   125));
  }
  // Checked over all cases together. It also shows that the valid 100-byte unit isn't sent ahead
  // of the one that makes its frame fail.
  EXPECT_EQ(stream_.transport.rtp_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Red, RtpSenderVideoTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "WithRed" : "Plain");
});

TEST(RtpSenderAudioTest, OnePacketPerFrameMarkerAtTalkspurtStart) {
  SendStream stream(true);
  RTPSenderAudio audio(&stream.clock, stream.module->RtpSender());
  EXPECT_EQ(audio.RegisterAudioPayload("audio", 120, 48000, 2, 0), 0);
  const Bytes frame = Pattern(160, 3);
  const Bytes huge = Pattern(1200, 4);
  // The order matters, because the marker depends on the packets before. The first packet has it,
  // and so does the change from type 120 to 0 at 2920. The oversized frame at 4840 is refused and
  // leaves that state alone, so 5800 goes out without a marker.
  struct Step {
    int pt;
    uint32_t ts;
    const Bytes* payload;
    bool sent;
    bool marker;
  } steps[] = {
      {120, 1000, &frame, true, true}, {120, 1960, &frame, true, false}, {0, 2920, &frame, true, true},
      {0, 3880, &frame, true, false},  {0, 4840, &huge, false, false},   {0, 5800, &frame, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ts);
    // Comparing with the count before the call shows that a refused frame left nothing behind.
    const size_t before = stream.transport.rtp_count();
    EXPECT_EQ(audio.SendAudio(AudioFrameType::kAudioFrameSpeech, static_cast<int8_t>(s.pt), s.ts, s.payload->data(),
                              s.payload->size()),
              s.sent);
    ASSERT_EQ(stream.transport.rtp_count(), before + (s.sent ? 1 : 0));
    if (!s.sent) continue;
    RtpPacket packet;
    const Bytes bytes = stream.transport.rtp().back();
    ASSERT_TRUE(packet.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(packet.PayloadType(), s.pt);
    EXPECT_EQ(packet.Timestamp(), s.ts);
    EXPECT_EQ(packet.Marker(), s.marker);
    EXPECT_EQ(packet.Ssrc(), SendStream::kSsrc);
    EXPECT_EQ(Bytes(packet.payload().begin(), packet.payload().end()), *s.payload);
  }
  // An empty frame sends nothing and is no failure.
  EXPECT_TRUE(audio.SendAudio(AudioFrameType::kEmptyFrame, 0, 0, nullptr, 0));
  // Five of the six steps were sent, and the empty frame added none.
  EXPECT_EQ(stream.transport.rtp_count(), 5u);
}

}  // namespace
}  // namespace webrtc
