// VP8 (RFC 7741) and H.264 (RFC 6184) depacketizers and the RED (RFC 2198)
// primary-block reader: golden payloads, then truncation and
// over-announcement tables where every variant must be refused cleanly.
#include <gtest/gtest.h>

#include <vector>

#include "modules/rtp_rtcp/source/red_payload_parser.h"
#include "modules/video_coding/video_rtp_depacketizer_h264.h"
#include "modules/video_coding/video_rtp_depacketizer_vp8.h"
#include "test/video_coding/depacketizer_test_util.h"

namespace webrtc {
namespace {

using test::Bytes;
using test::Cat;
using test::Depacketize;
using test::Parsed;

// A VP8 key frame's first 10 bytes: frame tag (bit 0 = 0), start code, and
// 640 | scale 1 << 14, 360 little-endian.
const Bytes kVp8KeyHeader = {0x50, 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x80, 0x42, 0x68, 0x01};

TEST(Vp8DepacketizerTest, DescriptorVariants) {
  struct Case {
    const char* name;
    Bytes descriptor;
    int16_t picture_id;
    bool frame_start;
  };
  const Case cases[] = {
      {"minimal, S=1 PID=0", {0x10}, kNoPictureId, true},
      {"7-bit picture id", {0x90, 0x80, 0x15}, 0x15, true},
      {"15-bit picture id", {0x90, 0x80, 0xAB, 0xCD}, 0x2BCD, true},
      {"picture id, TL0PICIDX, TID and KEYIDX", {0x90, 0xF0, 0x81, 0x02, 0x07, 0xA5}, 0x0102, true},
      {"continuation (S=0)", {0x80, 0x80, 0x15}, 0x15, false},
      {"S=1 in partition 1", {0x91, 0x80, 0x15}, 0x15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes payload = c.descriptor;
    payload.insert(payload.end(), kVp8KeyHeader.begin(), kVp8KeyHeader.end());
    RTPVideoHeaderVP8 vp8;
    bool start_of_partition;
    EXPECT_EQ(VideoRtpDepacketizerVp8::ParseDescriptor(payload, &vp8, &start_of_partition), c.descriptor.size());
    EXPECT_EQ(vp8.pictureId, c.picture_id);

    VideoRtpDepacketizerVp8 depacketizer;
    Parsed parsed = Depacketize(depacketizer, payload);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.bitstream, kVp8KeyHeader);
    EXPECT_TRUE(parsed.info.codec_marks_start);
    EXPECT_EQ(parsed.info.frame_start, c.frame_start);
    // Only a frame's first packet holds the key-frame header.
    EXPECT_EQ(parsed.info.key_frame, c.frame_start);
    EXPECT_EQ(parsed.info.width, c.frame_start ? 640 : 0);
    EXPECT_EQ(parsed.info.height, c.frame_start ? 360 : 0);
  }
}

TEST(Vp8DepacketizerTest, DeltaFrameStartHasNoSize) {
  VideoRtpDepacketizerVp8 depacketizer;
  Parsed parsed = Depacketize(depacketizer, {0x10, 0x01, 0x22, 0x33, 0x44});
  ASSERT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.info.frame_start);
  EXPECT_FALSE(parsed.info.key_frame);
  EXPECT_EQ(parsed.info.width, 0);
  EXPECT_EQ(parsed.bitstream, (Bytes{0x01, 0x22, 0x33, 0x44}));
}

TEST(Vp8DepacketizerTest, MalformedPayloadsAreRefused) {
  const Bytes cases[] = {
      {},                                                            // empty
      {0x10},                                                        // descriptor only
      {0x80},                                                        // X without its byte
      {0x90, 0x80},                                                  // I without picture id
      {0x90, 0x80, 0x80},                                            // M without the second byte
      {0x90, 0x40},                                                  // L without TL0PICIDX
      {0x90, 0x20},                                                  // T without its byte
      {0x90, 0x80, 0x80, 0x01},                                      // nothing after the descriptor
      {0x10, 0x01, 0x02},                                            // frame start shorter than the 3-byte frame tag
      {0x10, 0x50, 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x80, 0x02, 0x68},  // key header cut
      {0x10, 0x50, 0x42, 0x00, 0x9d, 0x01, 0x2b, 0x80, 0x02, 0x68, 0x01},  // bad start code
      {0x10, 0x50, 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x00, 0xC0, 0x68, 0x01},  // zero width
  };
  VideoRtpDepacketizerVp8 depacketizer;
  for (const Bytes& payload : cases) {
    SCOPED_TRACE(::testing::PrintToString(payload));
    Parsed parsed = Depacketize(depacketizer, payload);
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.bitstream.empty());
  }
}

const Bytes kCode = {0, 0, 0, 1};

TEST(H264DepacketizerTest, PacketTypes) {
  const Bytes aud = {0x09, 0x10};
  const Bytes sps = {0x67, 0x42, 0xc0, 0x1e};
  const Bytes pps = {0x68, 0xce, 0x3c, 0x80};
  const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x33};
  const Bytes slice = {0x41, 0x9a, 0x02};
  struct Case {
    const char* name;
    Bytes payload;
    Bytes bitstream;
    bool frame_start;
    bool key_frame;
  };
  const Case cases[] = {
      {"single IDR", idr, Cat({kCode, idr}), false, true},
      {"single AUD opens the access unit", aud, Cat({kCode, aud}), true, false},
      {"single SPS opens the access unit", sps, Cat({kCode, sps}), true, false},
      {"STAP-A AUD, SPS, PPS", Cat({{0x78, 0x00, 0x02}, aud, {0x00, 0x04}, sps, {0x00, 0x04}, pps}),
       Cat({kCode, aud, kCode, sps, kCode, pps}), true, false},
      {"STAP-A slice then IDR", Cat({{0x78, 0x00, 0x03}, slice, {0x00, 0x05}, idr}), Cat({kCode, slice, kCode, idr}),
       false, true},
      // FU indicator keeps F and NRI (0x60); the header's type is 5.
      {"FU-A start of an IDR", {0x7c, 0x85, 0x88, 0x84}, Cat({kCode, {0x65, 0x88, 0x84}}), false, true},
      {"FU-A middle", {0x7c, 0x05, 0x00, 0x33}, {0x00, 0x33}, false, false},
      {"FU-A end, empty", {0x7c, 0x45}, {}, false, false},
  };
  VideoRtpDepacketizerH264 depacketizer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed = Depacketize(depacketizer, c.payload);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.bitstream, c.bitstream);
    EXPECT_FALSE(parsed.info.codec_marks_start);
    EXPECT_EQ(parsed.info.frame_start, c.frame_start);
    EXPECT_EQ(parsed.info.key_frame, c.key_frame);
  }
}

TEST(H264DepacketizerTest, MalformedPayloadsAreRefused) {
  const Bytes cases[] = {
      {},                                    // empty
      {0x00, 0x11},                          // NAL type 0
      {0x7e, 0x11},                          // reserved type 30
      {0x79, 0x00, 0x01, 0x41},              // STAP-B (25): not supported
      {0x78},                                // STAP-A without NAL units
      {0x78, 0x00},                          // STAP-A with half a length
      {0x78, 0x00, 0x05, 0x41, 0x9a},        // STAP-A length beyond the payload
      {0x78, 0x00, 0x00, 0x41},              // STAP-A zero length
      {0x78, 0x00, 0x02, 0x41, 0x9a, 0x00},  // STAP-A trailing byte
      {0x78, 0x00, 0x02, 0x78, 0x9a},        // STAP-A nesting a STAP-A
      {0x7c},                                // FU-A without FU header
      {0x7c, 0xC5, 0x88},                    // FU-A with S and E
      {0x7c, 0x9c, 0x88},                    // FU-A fragmenting an FU-A
  };
  VideoRtpDepacketizerH264 depacketizer;
  for (const Bytes& payload : cases) {
    SCOPED_TRACE(::testing::PrintToString(payload));
    Parsed parsed = Depacketize(depacketizer, payload);
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.bitstream.empty());
    EXPECT_FALSE(parsed.info.key_frame);
  }
}

TEST(RedPayloadParserTest, PrimaryBlock) {
  RedPrimaryBlock primary;
  // Primary only.
  const Bytes plain = {100, 0x11, 0x22};
  ASSERT_TRUE(ParseRedPrimaryBlock(plain, &primary));
  EXPECT_EQ(primary.payload_type, 100);
  EXPECT_EQ(Bytes(primary.data.begin(), primary.data.end()), (Bytes{0x11, 0x22}));

  // One redundant block of 2 bytes (PT 100, offset 0x123), then the primary
  // of PT 127.
  const Bytes redundant = {0x80 | 100, 0x04, 0x8C, 0x02, 127, 0xAA, 0xBB, 0x33, 0x44, 0x55};
  ASSERT_TRUE(ParseRedPrimaryBlock(redundant, &primary));
  EXPECT_EQ(primary.payload_type, 127);
  EXPECT_EQ(Bytes(primary.data.begin(), primary.data.end()), (Bytes{0x33, 0x44, 0x55}));

  const Bytes bad[] = {
      {},                                  // no header
      {0x80 | 100, 0x00, 0x00},            // redundant header cut
      {0x80 | 100, 0x00, 0x00, 0x02},      // no primary header
      {0x80 | 100, 0x00, 0x03, 0xFF, 96},  // redundant length 1023 beyond the payload
  };
  for (const Bytes& payload : bad) {
    SCOPED_TRACE(::testing::PrintToString(payload));
    EXPECT_FALSE(ParseRedPrimaryBlock(payload, &primary));
  }
}

}  // namespace
}  // namespace webrtc
