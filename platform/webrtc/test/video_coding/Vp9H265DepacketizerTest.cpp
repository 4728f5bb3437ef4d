// VP9 (RFC 9628) and H.265 (RFC 7798) depacketizers: descriptor and packet
// type tables, the VP9 key-frame header, a two-layer VP9 picture assembled
// into one frame, and truncation tables where every variant must be
// refused cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/video_coding/frame_assembler.h"
#include "modules/video_coding/video_rtp_depacketizer_h265.h"
#include "modules/video_coding/video_rtp_depacketizer_vp9.h"
#include "test/video_coding/bit_writer.h"
#include "test/video_coding/depacketizer_test_util.h"

namespace webrtc {
namespace {

using test::Bytes;
using test::Cat;
using test::Depacketize;
using test::Parsed;

// A VP9 key frame's uncompressed header (profile `profile`, 8 bits, BT.601)
// up to frame_size, and a few bytes after it.
Bytes Vp9KeyHeader(int profile, uint32_t width, uint32_t height) {
  test::BitWriter w;
  w.Bits(2, 2);  // frame_marker
  w.Bits(profile & 1, 1);
  w.Bits(profile >> 1, 1);
  if (profile == 3) w.Bits(0, 1);
  w.Bits(0, 1);  // show_existing_frame
  w.Bits(0, 1);  // frame_type: KEY_FRAME
  w.Bits(1, 1);  // show_frame
  w.Bits(0, 1);  // error_resilient_mode
  w.Bits(0x498342, 24);
  if (profile >= 2) w.Bits(0, 1);                      // ten_or_twelve_bit
  w.Bits(2, 3);                                        // color_space: BT.709
  w.Bits(0, 1);                                        // color_range
  if (profile == 1 || profile == 3) w.Bits(0b100, 3);  // subsampling x, y, reserved
  w.Bits(width - 1, 16);
  w.Bits(height - 1, 16);
  w.Bits(0, 16);
  return w.Done();
}

// An inter frame's first byte (profile 0, frame_type 1, show_frame 1).
const Bytes kVp9InterFrame = {0x86, 0x00, 0x40, 0x11};

TEST(Vp9DepacketizerTest, DescriptorVariants) {
  const Bytes key = Vp9KeyHeader(0, 640, 360);
  struct Case {
    const char* name;
    Bytes descriptor;
    Bytes data;
    int16_t picture_id;
    uint8_t spatial_idx;
    int16_t tl0_pic_idx;
    bool frame_start;
    bool key_frame;
    uint16_t width, height;
  };
  const Case cases[] = {
      {"B only: a key frame, size from its header",
       {0x08},
       key,
       kNoVp9PictureId,
       kNoVp9LayerIdx,
       -1,
       true,
       true,
       640,
       360},
      {"7-bit picture id, P", {0xC8, 0x15}, kVp9InterFrame, 0x15, kNoVp9LayerIdx, -1, true, false, 0, 0},
      {"15-bit picture id, not B", {0x84, 0xAB, 0xCD}, kVp9InterFrame, 0x2BCD, kNoVp9LayerIdx, -1, false, false, 0, 0},
      // TID 2, U, SID 0, then TL0PICIDX 7.
      {"non-flexible layer indices", {0xA8, 0x80, 0x01, 0x50, 0x07}, key, 0x0001, 0, 7, true, true, 640, 360},
      {"B on spatial layer 1 starts no picture",
       {0xAC, 0x80, 0x01, 0x53, 0x07},
       kVp9InterFrame,
       0x0001,
       1,
       7,
       false,
       false,
       0,
       0},
      // Flexible: layer byte without TL0PICIDX, two P_DIFFs (N on the first).
      {"flexible with P_DIFFs", {0xF8, 0x80, 0x02, 0x40, 0x03, 0x04}, kVp9InterFrame, 0x0002, 0, -1, true, false, 0, 0},
      // SS: N_S = 1 (two layers), Y, G with two pictures (R = 1, R = 0).
      {"scalability structure: the highest layer's size",
       {0x8A, 0x80, 0x03, 0x38, 0x01, 0x40, 0x00, 0xB4, 0x02, 0x80, 0x01, 0x68, 0x02, 0x04, 0x01, 0x00},
       key,
       0x0003,
       kNoVp9LayerIdx,
       -1,
       true,
       true,
       640,
       360},
      {"SS without sizes: from the key frame header",
       {0x0A, 0x00},
       key,
       kNoVp9PictureId,
       kNoVp9LayerIdx,
       -1,
       true,
       true,
       640,
       360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes payload = Cat({c.descriptor, c.data});
    VideoRtpDepacketizerVp9::Descriptor descriptor;
    EXPECT_EQ(VideoRtpDepacketizerVp9::ParseDescriptor(payload, &descriptor), c.descriptor.size());
    EXPECT_EQ(descriptor.vp9.picture_id, c.picture_id);
    EXPECT_EQ(descriptor.vp9.spatial_idx, c.spatial_idx);
    EXPECT_EQ(descriptor.vp9.tl0_pic_idx, c.tl0_pic_idx);

    VideoRtpDepacketizerVp9 depacketizer;
    const Parsed parsed = Depacketize(depacketizer, payload);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.bitstream, c.data);
    EXPECT_TRUE(parsed.info.codec_marks_start);
    EXPECT_EQ(parsed.info.frame_start, c.frame_start);
    EXPECT_EQ(parsed.info.key_frame, c.key_frame);
    EXPECT_EQ(parsed.info.width, c.width);
    EXPECT_EQ(parsed.info.height, c.height);
  }
}

TEST(Vp9DepacketizerTest, KeyFrameHeaderOfEveryProfile) {
  for (int profile = 0; profile < 4; ++profile) {
    SCOPED_TRACE(profile);
    uint16_t width = 0, height = 0;
    ASSERT_TRUE(VideoRtpDepacketizerVp9::ParseKeyFrameSize(Vp9KeyHeader(profile, 1281, 719), &width, &height));
    EXPECT_EQ(width, 1281);
    EXPECT_EQ(height, 719);
  }
  uint16_t width, height;
  EXPECT_FALSE(VideoRtpDepacketizerVp9::ParseKeyFrameSize(kVp9InterFrame, &width, &height));
  Bytes bad_sync = Vp9KeyHeader(0, 64, 64);
  bad_sync[2] ^= 0x10;
  EXPECT_FALSE(VideoRtpDepacketizerVp9::ParseKeyFrameSize(bad_sync, &width, &height));
  const Bytes whole = Vp9KeyHeader(0, 64, 64);
  const Bytes cut(whole.begin(), whole.begin() + 7);
  EXPECT_FALSE(VideoRtpDepacketizerVp9::ParseKeyFrameSize(cut, &width, &height));
}

TEST(Vp9DepacketizerTest, MalformedPayloadsAreRefused) {
  const Bytes cases[] = {
      {},                              // empty
      {0x08},                          // descriptor only
      {0x88},                          // I without picture id
      {0x88, 0x80},                    // M without the second byte
      {0x28},                          // L without its byte
      {0x28, 0x00},                    // non-flexible L without TL0PICIDX
      {0x58},                          // flexible P without P_DIFF
      {0x58, 0x03, 0x03, 0x03, 0x00},  // four P_DIFFs
      {0x0A},                          // V without SS
      {0x0A, 0x10, 0x01, 0x40},        // SS size cut
      {0x0A, 0x08},                    // G without N_G
      {0x0A, 0x08, 0x01, 0x08},        // picture with R = 2 and one P_DIFF
      {0x0A, 0x00},                    // SS, then no data
  };
  VideoRtpDepacketizerVp9 depacketizer;
  for (const Bytes& payload : cases) {
    SCOPED_TRACE(::testing::PrintToString(payload));
    const Parsed parsed = Depacketize(depacketizer, payload);
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.bitstream.empty());
  }
}

class Collector : public FrameAssembler::Observer {
 public:
  void OnFrameAssembled(AssembledFrame frame) override { frames.push_back(std::move(frame)); }
  void OnKeyFrameNeeded(const char* reason) override { requests.push_back(reason); }
  std::vector<AssembledFrame> frames;
  std::vector<std::string> requests;
};

TEST(Vp9DepacketizerTest, PictureOfTwoSpatialLayersIsOneFrame) {
  // Layer 0 (B, SS of 320x180 and 640x360) in two packets, layer 1 in two;
  // the marker ends the picture. Then a delta picture of both layers.
  const Bytes key0 = Vp9KeyHeader(0, 320, 180);
  const Bytes ss = {0x30, 0x01, 0x40, 0x00, 0xB4, 0x02, 0x80, 0x01, 0x68};
  struct Packet {
    Bytes payload;
    uint32_t timestamp;
    bool marker;
  };
  const std::vector<Packet> packets = {
      {Cat({{0xAA, 0x80, 0x01, 0x00, 0x00}, ss, key0}), 0, false},  // I L B V, SID 0
      {{0xA4, 0x80, 0x01, 0x00, 0x00, 0x11, 0x12}, 0, false},       // SID 0, E
      {{0xA8, 0x80, 0x01, 0x03, 0x00, 0x21}, 0, false},             // SID 1, B (inter-layer)
      {{0xA4, 0x80, 0x01, 0x03, 0x00, 0x22, 0x23}, 0, true},        // SID 1, E
      {{0xE8, 0x80, 0x02, 0x00, 0x01, 0x86, 0x31}, 3000, false},    // P, SID 0, B
      {{0xEC, 0x80, 0x02, 0x03, 0x01, 0x86, 0x41}, 3000, true},     // P, SID 1, B E
  };
  Collector collector;
  FrameAssembler assembler(&collector);
  VideoRtpDepacketizerVp9 depacketizer;
  Bytes expected_key, expected_delta;
  for (size_t i = 0; i < packets.size(); ++i) {
    PacketBuffer::Packet p;
    p.seq = static_cast<int64_t>(i);
    p.timestamp = packets[i].timestamp;
    p.marker = packets[i].marker;
    p.payload_type = 101;
    p.codec = kVideoCodecVP9;
    ASSERT_TRUE(depacketizer.Parse(packets[i].payload, &p.info, &p.bitstream));
    (i < 4 ? expected_key : expected_delta)
        .insert((i < 4 ? expected_key : expected_delta).end(), p.bitstream.begin(), p.bitstream.end());
    assembler.InsertPacket(&p, 0);
  }
  ASSERT_EQ(collector.frames.size(), 2u);
  const EncodedImage& key = collector.frames[0].image;
  EXPECT_EQ(Bytes(key.data(), key.data() + key.size()), expected_key);
  EXPECT_EQ(key._frameType, VideoFrameType::kVideoFrameKey);
  EXPECT_EQ(key._encodedWidth, 640u);
  EXPECT_EQ(key._encodedHeight, 360u);
  const EncodedImage& delta = collector.frames[1].image;
  EXPECT_EQ(Bytes(delta.data(), delta.data() + delta.size()), expected_delta);
  EXPECT_EQ(delta._frameType, VideoFrameType::kVideoFrameDelta);
  EXPECT_TRUE(collector.requests.empty());
}

const Bytes kCode = {0, 0, 0, 1};

TEST(H265DepacketizerTest, PacketTypes) {
  const Bytes aud = {0x46, 0x01, 0x50};
  const Bytes vps = {0x40, 0x01, 0x0c, 0x01};
  const Bytes sps = {0x42, 0x01, 0x01, 0x04};
  const Bytes idr = {0x28, 0x01, 0xaf, 0x1d, 0x80};  // IDR_N_LP (20)
  const Bytes cra = {0x2a, 0x01, 0xaf};              // CRA (21)
  const Bytes trail = {0x02, 0x01, 0xd0, 0x09};      // TRAIL_R (1)
  struct Case {
    const char* name;
    Bytes payload;
    Bytes bitstream;
    bool frame_start;
    bool key_frame;
  };
  const Case cases[] = {
      {"single IDR", idr, Cat({kCode, idr}), false, true},
      {"single CRA", cra, Cat({kCode, cra}), false, true},
      {"single AUD opens the access unit", aud, Cat({kCode, aud}), true, false},
      {"AP of VPS, SPS", Cat({{0x60, 0x01, 0x00, 0x04}, vps, {0x00, 0x04}, sps}), Cat({kCode, vps, kCode, sps}), true,
       false},
      {"AP of trailing slice and IDR", Cat({{0x60, 0x01, 0x00, 0x04}, trail, {0x00, 0x05}, idr}),
       Cat({kCode, trail, kCode, idr}), false, true},
      // Payload header: F 0, type 49, LayerId 0, TID 1; FU header S, type 20.
      {"FU start of an IDR", {0x62, 0x01, 0x94, 0xaf, 0x1d}, Cat({kCode, {0x28, 0x01, 0xaf, 0x1d}}), false, true},
      {"FU middle", {0x62, 0x01, 0x14, 0x33}, {0x33}, false, false},
      {"FU end", {0x62, 0x01, 0x54, 0x44, 0x55}, {0x44, 0x55}, false, false},
      {"PACI adds nothing", {0x64, 0x01, 0x00, 0x00, 0x28, 0x01}, {}, false, false},
  };
  VideoRtpDepacketizerH265 depacketizer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = Depacketize(depacketizer, c.payload);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.bitstream, c.bitstream);
    EXPECT_FALSE(parsed.info.codec_marks_start);
    EXPECT_EQ(parsed.info.frame_start, c.frame_start);
    EXPECT_EQ(parsed.info.key_frame, c.key_frame);
  }
}

TEST(H265DepacketizerTest, MalformedPayloadsAreRefused) {
  const Bytes cases[] = {
      {},                                          // empty
      {0x02},                                      // half a NAL unit header
      {0x60, 0x01},                                // AP without units
      {0x60, 0x01, 0x00},                          // AP length cut
      {0x60, 0x01, 0x00, 0x05, 0x02, 0x01, 0xd0},  // AP length over the payload
      {0x60, 0x01, 0x00, 0x01, 0x02},              // AP unit shorter than its header
      {0x60, 0x01, 0x00, 0x00},                    // AP unit of 0 bytes
      {0x60, 0x01, 0x00, 0x02, 0x62, 0x01},        // AP holding a packet type
      {0x60, 0x01, 0x00, 0x02, 0x02, 0x01, 0x00},  // AP trailing byte
      {0x62, 0x01, 0x94},                          // FU without data
      {0x62, 0x01, 0xd4, 0x11},                    // FU with S and E
      {0x62, 0x01, 0x30, 0x11},                    // FU of type 48
      {0x66, 0x01, 0x11},                          // unspecified type 51
  };
  VideoRtpDepacketizerH265 depacketizer;
  for (const Bytes& payload : cases) {
    SCOPED_TRACE(::testing::PrintToString(payload));
    const Parsed parsed = Depacketize(depacketizer, payload);
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.bitstream.empty());
  }
}

}  // namespace
}  // namespace webrtc
