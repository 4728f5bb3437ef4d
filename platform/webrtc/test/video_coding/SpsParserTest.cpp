// Exp-Golomb reading and the H.264 SPS, PPS and slice-header id readers:
// real x264 parameter sets, hand-built ones for the profile, cropping and
// field branches, the caps, and every truncation refused.
#include "common_video/h264/sps_parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "common_video/h264/h264_common.h"
#include "rtc_base/bit_buffer.h"
#include "test/video_coding/bit_writer.h"

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;
using test::BitWriter;

// Covers the upper limit of ue(v), the signed mapping and both ways a read can fail: a code too
// long for 32 bits and one that ends early.
TEST(BitBufferTest, ExpGolombLimits) {
  // 31 zeros, a one and 31 ones: 2^32 - 2, the largest ue(v).
  BitWriter largest;
  // The code number plus one is 0xFFFFFFFF, which has 32 bits, so 31 zeros precede it and the code
  // is 63 bits long.
  largest.Ue(0xFFFFFFFEull);
  Bytes bytes = largest.Done();
  rtc::BitBuffer reader(bytes.data(), bytes.size());
  uint32_t value = 0;
  ASSERT_TRUE(reader.ReadExponentialGolomb(&value));
  EXPECT_EQ(value, 0xFFFFFFFEu);

  // 32 leading zeros do not fit 32 bits: refused, position kept.
  const Bytes too_long = {0, 0, 0, 0, 0x80, 0, 0, 0, 0};
  // The 72 bits hold the complete 65-bit code, so the refusal comes from its size and not from
  // missing data. All 72 must still be unread afterwards.
  rtc::BitBuffer long_reader(too_long.data(), too_long.size());
  EXPECT_FALSE(long_reader.ReadExponentialGolomb(&value));
  EXPECT_EQ(long_reader.RemainingBitCount(), too_long.size() * 8);

  // Signed mapping, and a code cut short.
  BitWriter signs;
  // Signed values map to code numbers 0, 1, 2, 3, 4 in this order. They share one reader, so each
  // read must also stop exactly at the end of its code.
  for (int v : {0, 1, -1, 2, -2}) signs.Se(v);
  bytes = signs.Done();
  rtc::BitBuffer sign_reader(bytes.data(), bytes.size());
  for (int expected : {0, 1, -1, 2, -2}) {
    int32_t v;
    ASSERT_TRUE(sign_reader.ReadSignedExponentialGolomb(&v));
    EXPECT_EQ(v, expected);
  }
  const Bytes cut = {0x00, 0x01};  // 15 zeros, a one, no suffix
  // Fifteen zeros call for fifteen suffix bits after the one, and none are left.
  rtc::BitBuffer cut_reader(cut.data(), cut.size());
  EXPECT_FALSE(cut_reader.ReadExponentialGolomb(&value));
}

// x264 (zerolatency, constrained baseline) at 640x360: 40x23 macroblocks,
// 8 rows of bottom cropping.
const Bytes kSps640x360 = {0x42, 0xc0, 0x1e, 0xda, 0x02, 0x80, 0xbf, 0xe5, 0xc0, 0x5a, 0x83, 0x03, 0x03, 0x52,
                           0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x1e, 0x47, 0x8b, 0x17, 0x50};
// x264 at 1920x1080 (1088 coded).
const Bytes kSps1920x1080 = {0x42, 0xc0, 0x28, 0xda, 0x01, 0xe0, 0x08, 0x9f, 0x97, 0x01, 0x6a, 0x02, 0x02, 0x02,
                             0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x1e, 0x47, 0x8c, 0x19, 0x50};

TEST(SpsParserTest, RealParameterSets) {
  // The input starts at profile_idc, after the NAL header, and still holds its emulation
  // prevention byte.
  auto sps = SpsParser::ParseSps(kSps640x360.data(), kSps640x360.size());
  ASSERT_TRUE(sps);
  EXPECT_EQ(sps->width, 640u);
  EXPECT_EQ(sps->height, 360u);
  EXPECT_EQ(sps->id, 0u);
  EXPECT_EQ(sps->profile_idc, 66u);
  sps = SpsParser::ParseSps(kSps1920x1080.data(), kSps1920x1080.size());
  ASSERT_TRUE(sps);
  EXPECT_EQ(sps->width, 1920u);
  EXPECT_EQ(sps->height, 1080u);
}

TEST(SpsParserTest, EveryTruncationIsRefused) {
  // The fields up to the cropping offsets end in byte 6; any shorter input
  // must fail without reading past it.
  for (size_t length = 0; length < 7; ++length) {
    SCOPED_TRACE(length);
    // Copied into a vector of exactly this length, so no valid SPS bytes follow the cut and a read
    // past the end is not hidden by the rest of the array.
    Bytes cut(kSps640x360.begin(), kSps640x360.begin() + length);
    EXPECT_FALSE(SpsParser::ParseSps(cut.data(), cut.size()));
  }
}

// The defaults give a progressive High profile picture of 80x45 macroblocks, 1280x720. The id is 3
// rather than 0 so that a reader which leaves it unset does not pass by chance.
struct SpsFields {
  uint32_t profile = 100;
  uint32_t id = 3;
  uint32_t chroma_format_idc = 1;
  bool scaling_lists = false;
  uint32_t poc_type = 0;
  uint32_t width_mbs = 80;
  uint32_t height_units = 45;
  bool frame_mbs_only = true;
  uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  int32_t delta_scale = 1;
};

// Mirrors the conditional layout of the H.264 SPS up to the VUI flag. A value that selects a
// branch also decides which fields follow, so a new field has to be written at its exact place or
// all later ones shift.
Bytes BuildSps(const SpsFields& f) {
  BitWriter w;
  w.Bits(f.profile, 8);
  w.Bits(0, 8);
  w.Bits(40, 8);
  w.Ue(f.id);
  // Only these profiles among the ones used here carry the chroma, bit depth and scaling fields;
  // for 66 the log2_max_frame_num field follows the id directly.
  if (f.profile == 100 || f.profile == 122 || f.profile == 244) {
    w.Ue(f.chroma_format_idc);
    if (f.chroma_format_idc == 3) w.Bits(0, 1);
    w.Ue(0);
    w.Ue(0);
    w.Bits(0, 1);
    w.Bits(f.scaling_lists, 1);
    if (f.scaling_lists) {
      // There are 8 lists, or 12 for 4:4:4. The first six have 16 entries and the others 64.
      for (int i = 0; i < (f.chroma_format_idc != 3 ? 8 : 12); ++i) {
        w.Bits(1, 1);
        // With a delta of 1 the scale climbs from 8 to at most 72 and never reaches 0, which would
        // end the list early, so all the deltas belong in the stream.
        for (int j = 0; j < (i < 6 ? 16 : 64); ++j) w.Se(f.delta_scale);
      }
    }
  }
  w.Ue(0);  // log2_max_frame_num_minus4
  w.Ue(f.poc_type);
  if (f.poc_type == 0) w.Ue(2);
  // Type 1 has a flag, two signed offsets, a cycle length of 2 and then that many offsets. Type 2
  // would add nothing.
  if (f.poc_type == 1) {
    w.Bits(0, 1);
    w.Se(-3);
    w.Se(5);
    w.Ue(2);
    w.Se(1);
    w.Se(-1);
  }
  w.Ue(1);  // max_num_ref_frames
  w.Bits(0, 1);
  w.Ue(f.width_mbs - 1);
  w.Ue(f.height_units - 1);
  w.Bits(f.frame_mbs_only, 1);
  // The adaptive frame/field flag exists only when field coding is possible.
  if (!f.frame_mbs_only) w.Bits(0, 1);
  w.Bits(1, 1);
  // The offsets are present only if the flag is set, so with all four at zero they are left out.
  const bool crop = f.crop[0] || f.crop[1] || f.crop[2] || f.crop[3];
  w.Bits(crop, 1);
  if (crop) {
    for (uint32_t c : f.crop) w.Ue(c);
  }
  w.Bits(0, 1);  // no VUI
  return w.Done();
}

TEST(SpsParserTest, ProfilesCroppingAndCaps) {
  struct Case {
    const char* name;
    SpsFields fields;
    bool ok;
    uint32_t width, height;
  };
  // Applies a change to a fresh default set, so a case states only what differs and no case
  // affects another.
  auto with = [](auto change) {
    SpsFields f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"high 4:2:0, crop 1080p", with([](SpsFields& f) {
         // 68 * 16 = 1088 rows, less 4 * 2 for 4:2:0, gives 1080.
         f.height_units = 68;
         f.crop[3] = 4;
       }),
       true, 1280, 1080},
      {"high with scaling lists", with([](SpsFields& f) { f.scaling_lists = true; }), true, 1280, 720},
      {"scaling delta out of range", with([](SpsFields& f) {
         f.scaling_lists = true;
         // H.264 limits a scaling delta to -128..127.
         f.delta_scale = 200;
       }),
       false, 0, 0},
      {"4:2:2 crops in single rows", with([](SpsFields& f) {
         // Columns are still halved in 4:2:2 but rows are not, so 3 removes three rows: 720 - 3 =
         // 717.
         f.profile = 122;
         f.chroma_format_idc = 2;
         f.crop[2] = 3;
       }),
       true, 1280, 717},
      {"4:4:4 crops in single columns", with([](SpsFields& f) {
         f.profile = 244;
         f.chroma_format_idc = 3;
         f.crop[0] = 1;
       }),
       true, 1279, 720},
      {"fields double the height and the crop unit", with([](SpsFields& f) {
         // Each unit now covers two macroblock rows: 23 * 2 * 16 = 736. The crop unit doubles as
         // well, to 4 rows, so 4 removes 16 and leaves 720.
         f.frame_mbs_only = false;
         f.height_units = 23;
         f.crop[3] = 4;
       }),
       true, 1280, 720},
      {"poc type 1 with a cycle", with([](SpsFields& f) { f.poc_type = 1; }), true, 1280, 720},
      {"baseline without chroma fields", with([](SpsFields& f) { f.profile = 66; }), true, 1280, 720},
      {"widest accepted", with([](SpsFields& f) { f.width_mbs = 1024; }), true, 16384, 720},
      {"too wide", with([](SpsFields& f) { f.width_mbs = 1025; }), false, 0, 0},
      {"too tall with fields", with([](SpsFields& f) {
         // 513 * 2 * 16 = 16416 rows. Without the doubling it would be 8208, so the limit has to
         // be applied to the final height.
         f.frame_mbs_only = false;
         f.height_units = 513;
       }),
       false, 0, 0},
      {"crop eats the picture", with([](SpsFields& f) {
         // 320 * 2 on each side removes all 1280 columns. The huge offset in the next case would
         // wrap when doubled in 32 bits and could then pass for a small one.
         f.crop[0] = 320;
         f.crop[1] = 320;
       }),
       false, 0, 0},
      {"huge crop offset", with([](SpsFields& f) { f.crop[1] = 0xFFFFFFF0u; }), false, 0, 0},
      {"sps id 32", with([](SpsFields& f) { f.id = 32; }), false, 0, 0},
      {"chroma format 4", with([](SpsFields& f) { f.chroma_format_idc = 4; }), false, 0, 0},
      {"poc type 3", with([](SpsFields& f) { f.poc_type = 3; }), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sps = BuildSps(c.fields);
    auto parsed = SpsParser::ParseSps(sps.data(), sps.size());
    ASSERT_EQ(parsed.has_value(), c.ok);
    // A refused set has no value to compare.
    if (!c.ok) continue;
    EXPECT_EQ(parsed->id, c.fields.id);
    EXPECT_EQ(parsed->width, c.width);
    EXPECT_EQ(parsed->height, c.height);
  }
}

TEST(SpsParserTest, EmulationPreventionIsRemoved) {
  // A 00 00 03 inside the RBSP must be read as 00 00.
  EXPECT_EQ(H264::ParseRbsp(kSps640x360.data(), kSps640x360.size()).size(), kSps640x360.size() - 1);
  // The 03 is dropped both before another byte and at the very end of the input.
  const Bytes escaped = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03};
  EXPECT_EQ(H264::ParseRbsp(escaped.data(), escaped.size()), (Bytes{0x00, 0x00, 0x01, 0x00, 0x00}));
}

TEST(PpsParserTest, IdsOfPpsAndSlice) {
  // x264's PPS: pps id 0, sps id 0.
  const Bytes pps = {0xce, 0x3c, 0x80};
  auto ids = PpsParser::ParsePpsIds(pps.data(), pps.size());
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->pps_id, 0u);
  EXPECT_EQ(ids->sps_id, 0u);

  // 255 and 31 are the largest ids H.264 allows, so both must be accepted.
  BitWriter w;
  w.Ue(255);
  w.Ue(31);
  Bytes max_ids = w.Done();
  ids = PpsParser::ParsePpsIds(max_ids.data(), max_ids.size());
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->pps_id, 255u);
  EXPECT_EQ(ids->sps_id, 31u);

  // The SPS id is valid, so only the PPS id of 256 can cause the refusal.
  BitWriter bad;
  bad.Ue(256);
  bad.Ue(0);
  Bytes bad_ids = bad.Done();
  EXPECT_FALSE(PpsParser::ParsePpsIds(bad_ids.data(), bad_ids.size()));

  // Two fields of different code lengths come before the id, and the reader must step over both.
  BitWriter slice;
  slice.Ue(120);  // first_mb_in_slice
  slice.Ue(7);    // slice_type I
  slice.Ue(9);    // pps id
  Bytes header = slice.Done();
  EXPECT_EQ(PpsParser::ParsePpsIdFromSlice(header.data(), header.size()), 9u);
  // The code for 120 is 13 bits long, so a single byte ends inside the first field.
  EXPECT_FALSE(PpsParser::ParsePpsIdFromSlice(header.data(), 1));
}

}  // namespace
}  // namespace webrtc
