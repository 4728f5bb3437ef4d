// The H.265 SPS, VPS, PPS and slice-header readers and the parameter-set
// check of the frame assembler: x265's real parameter sets, hand-built
// ones for sub-layers and the conformance window, the caps, and every
// truncation refused.
#include "common_video/h265/h265_sps_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/video_coding/frame_assembler.h"
#include "test/video_coding/bit_writer.h"

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

// x265 (ultrafast, zerolatency) at 630x354, coded as 632x360 with a
// conformance window; the SPS body after its two-byte header.
const Bytes kX265Sps630x354 = {0x01, 0x04, 0x08, 0x00, 0x00, 0x03, 0x00, 0x98, 0x08, 0x00, 0x00, 0x03, 0x00,
                               0x00, 0x3f, 0x90, 0x00, 0xa0, 0x40, 0x2e, 0x38, 0xb8, 0xf2, 0x94, 0xb7, 0x49,
                               0x49, 0x85, 0xff, 0xe0, 0x00, 0x20, 0x00, 0x2d, 0x41, 0x81, 0x81, 0x81, 0x00,
                               0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x1e, 0x08};
// The VPS and PPS arrays keep their two-byte NAL header, unlike the SPS body above, so they go
// into an Annex B frame as they are, while a direct parser call has to skip two bytes.
const Bytes kX265Vps = {0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x04, 0x08, 0x00, 0x00, 0x03, 0x00,
                        0x98, 0x08, 0x00, 0x00, 0x03, 0x00, 0x00, 0x3f, 0xba, 0x02, 0x40};
const Bytes kX265Pps = {0x44, 0x01, 0xc0, 0x70, 0x30, 0x60, 0x31, 0x20};

// The defaults describe a 4:2:0 picture with 1088 coded rows, whose bottom offset of 4 stands for
// 8 luma rows and leaves 1080.
struct SpsFields {
  uint32_t sub_layers_minus1 = 0;
  bool sub_layer_profiles = false;
  uint32_t sps_id = 0;
  uint32_t chroma_format_idc = 1;
  uint32_t width = 1920;
  uint32_t height = 1088;
  bool window = true;
  uint32_t left = 0, right = 0, top = 0, bottom = 4;
};

// Writes the SPS body in bitstream order without a NAL header, as ParseSps takes it. Values go in
// unchecked, so an out-of-range field still sits in an otherwise well-formed SPS.
Bytes BuildSps(const SpsFields& f) {
  test::BitWriter w;
  w.Bits(3, 4);  // sps_video_parameter_set_id
  w.Bits(f.sub_layers_minus1, 3);
  w.Bits(1, 1);
  // profile_tier_level: Main profile, level 4.1.
  w.Bits(1, 8);
  w.Bits(0x60000000, 32);
  w.Bits(0, 48);
  w.Bits(123, 8);
  for (uint32_t i = 0; i < f.sub_layers_minus1; ++i) {
    w.Bits(f.sub_layer_profiles, 1);
    w.Bits(1, 1);  // sub_layer_level_present_flag
  }
  // The sub-layer flags are padded to eight pairs as soon as there is one sub-layer: 2 sub-layers
  // give 4 flag bits and 12 padding bits, 6 give 12 and 4. Without sub-layers there is no padding
  // either.
  if (f.sub_layers_minus1 > 0) w.Bits(0, 2 * (8 - f.sub_layers_minus1));
  for (uint32_t i = 0; i < f.sub_layers_minus1; ++i) {
    // A sub-layer profile takes 88 bits, written as 24 and 64. The comma keeps both writes under
    // the if. The filler is not zero, so a reader that skips the wrong number of bits runs into it
    // and gets wrong fields.
    if (f.sub_layer_profiles) w.Bits(0x12345, 88 - 64), w.Bits(0xFFFFFFFFFFFFFFFFull, 64);
    // Differs from the general level 123, so a reader that returns a sub-layer's level fails the
    // level check.
    w.Bits(90, 8);
  }
  w.Ue(f.sps_id);
  w.Ue(f.chroma_format_idc);
  if (f.chroma_format_idc == 3) w.Bits(0, 1);
  w.Ue(f.width);
  w.Ue(f.height);
  w.Bits(f.window, 1);
  if (f.window) {
    w.Ue(f.left);
    w.Ue(f.right);
    w.Ue(f.top);
    w.Ue(f.bottom);
  }
  w.Ue(0);  // bit_depth_luma_minus8, and more that is not read
  return w.Done();
}

TEST(H265SpsParserTest, RealAndHandBuiltParameterSets) {
  auto x265 = H265SpsParser::ParseSps(kX265Sps630x354.data(), kX265Sps630x354.size());
  ASSERT_TRUE(x265);
  EXPECT_EQ(x265->width, 630u);
  EXPECT_EQ(x265->height, 354u);
  EXPECT_EQ(x265->id, 0u);
  EXPECT_EQ(x265->vps_id, 0u);

  struct Case {
    const char* name;
    SpsFields fields;
    uint32_t width, height, level;
  };
  // Id 15 is the largest SPS id that H.265 allows; the next test has 16 refused.
  SpsFields sub_layers;
  sub_layers.sub_layers_minus1 = 2;
  sub_layers.sub_layer_profiles = true;
  sub_layers.sps_id = 15;
  SpsFields levels_only = sub_layers;
  levels_only.sub_layer_profiles = false;
  SpsFields chroma422;
  chroma422.chroma_format_idc = 2;
  // 4:2:2 halves the columns only: 3 on the left removes 6 and gives 1914, while 8 at the bottom
  // removes 8 rows and gives 1080.
  chroma422.left = 3;  // two luma samples each
  chroma422.bottom = 8;
  SpsFields chroma444;
  // 4:4:4 scales neither direction: 1920 - 5 = 1915, and the default bottom offset of 4 now
  // removes just 4 rows, giving 1084.
  chroma444.chroma_format_idc = 3;
  chroma444.right = 5;
  SpsFields no_window;
  no_window.window = false;
  const Case cases[] = {
      {"4:2:0 window, 1920x1080", SpsFields(), 1920, 1080, 123},
      {"three sub-layers with profiles", sub_layers, 1920, 1080, 123},
      {"three sub-layers with levels only", levels_only, 1920, 1080, 123},
      {"4:2:2 window", chroma422, 1914, 1080, 123},
      {"4:4:4 window", chroma444, 1915, 1084, 123},
      {"no window", no_window, 1920, 1088, 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sps = BuildSps(c.fields);
    auto parsed = H265SpsParser::ParseSps(sps.data(), sps.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->width, c.width);
    EXPECT_EQ(parsed->height, c.height);
    EXPECT_EQ(parsed->level_idc, c.level);
    EXPECT_EQ(parsed->id, c.fields.sps_id);
    EXPECT_EQ(parsed->vps_id, 3u);
  }
}

TEST(H265SpsParserTest, OutOfRangeAndTruncatedAreRefused) {
  // Each entry breaks one field of a valid set, so a wrongly accepted one points at the check for
  // that field.
  std::vector<SpsFields> bad(6);
  bad[0].sps_id = 16;
  bad[1].chroma_format_idc = 4;
  bad[2].width = H265SpsParser::kMaxDimension + 1;
  bad[3].height = 0;
  bad[4].bottom = 544;  // crops all 1088 rows
  // Three bits can hold 7, but H.265 allows at most 6 here.
  bad[5].sub_layers_minus1 = 7;
  for (const SpsFields& fields : bad) {
    const Bytes sps = BuildSps(fields);
    EXPECT_FALSE(H265SpsParser::ParseSps(sps.data(), sps.size()));
  }
  // Cut anywhere before the window's last offset.
  SpsFields sub_layers;
  sub_layers.sub_layers_minus1 = 6;
  sub_layers.sub_layer_profiles = true;
  for (const Bytes& sps : {BuildSps(SpsFields()), BuildSps(sub_layers), kX265Sps630x354}) {
    // The real SPS goes on well past the window, so its last 30 bytes are left out and lengths 0
    // to 18 of 49 are tried. The built ones have little after the window and are tried up to three
    // bytes short of the whole.
    const size_t whole = sps.size() - (sps == kX265Sps630x354 ? 30 : 2);
    for (size_t length = 0; length < whole; ++length) {
      EXPECT_FALSE(H265SpsParser::ParseSps(sps.data(), length)) << length;
    }
  }
  EXPECT_FALSE(H265SpsParser::ParseVpsId(nullptr, 0));
  // PPS id 64 and SPS id 16 are out of range: ue(64) = 0000001000001.
  const Bytes pps_64 = {0x02, 0x08};
  EXPECT_FALSE(H265SpsParser::ParsePpsIds(pps_64.data(), pps_64.size()));
  auto ids = H265SpsParser::ParsePpsIds(kX265Pps.data() + 2, kX265Pps.size() - 2);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->pps_id, 0u);
  EXPECT_EQ(ids->sps_id, 0u);
  // Slice segment headers: IRAP types have one flag more before the id.
  const Bytes id_3 = {0x88};  // 1, 0, ue(3) = 00100 -> IRAP: 1 0 | 00100
  // NAL type 20 is an IRAP type, so the second flag must be skipped. Without that the id would be
  // read from 0001000 and come out as 7 instead of 3.
  auto irap = H265SpsParser::ParsePpsIdFromSlice(20, id_3.data(), id_3.size());
  ASSERT_TRUE(irap);
  EXPECT_EQ(*irap, 3u);
  const Bytes trail_id_1 = {0xA0};  // 1 | 010 -> ue(1)
  // Type 1 has no such flag. Skipping one anyway would leave a leading 1, which reads as id 0
  // instead of 1.
  auto trail = H265SpsParser::ParsePpsIdFromSlice(1, trail_id_1.data(), trail_id_1.size());
  ASSERT_TRUE(trail);
  EXPECT_EQ(*trail, 1u);
  EXPECT_FALSE(H265SpsParser::ParsePpsIdFromSlice(1, nullptr, 0));
}

class Collector : public FrameAssembler::Observer {
 public:
  void OnFrameAssembled(AssembledFrame frame) override { frames.push_back(std::move(frame)); }
  void OnKeyFrameNeeded(const char* reason) override { requests.push_back(reason); }
  std::vector<AssembledFrame> frames;
  std::vector<std::string> requests;
};

// Puts a four-byte start code before each NAL unit and copies the unit unchanged, so callers pass
// it with its header and with emulation prevention already in place.
Bytes AnnexB(std::initializer_list<Bytes> nalus) {
  Bytes out;
  for (const Bytes& nalu : nalus) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nalu.begin(), nalu.end());
  }
  return out;
}

TEST(H265SpsParserTest, AssemblerNeedsVpsSpsAndPps) {
  // The SPS constant is only the body, so its NAL header (type 33) is added here.
  Bytes sps = {0x42, 0x01};
  sps.insert(sps.end(), kX265Sps630x354.begin(), kX265Sps630x354.end());
  const Bytes idr = {0x28, 0x01, 0xac};    // IDR_N_LP: 1, 0, ue(0)
  const Bytes trail = {0x02, 0x01, 0xc0};  // TRAIL_R: 1, ue(0)
  // Declared before the assembler, which is given its address, so it is destroyed after it.
  Collector collector;
  FrameAssembler assembler(&collector);
  int64_t seq = 0;
  auto frame = [&](uint32_t ts, bool key, const Bytes& bytes) {
    PacketBuffer::Packet p;
    // Numbers run on across all calls, the refused frame included, so no gap appears. With the
    // time fixed at 0 as well, declared losses cannot add requests.
    p.seq = seq++;
    p.timestamp = ts;
    p.marker = true;
    p.payload_type = 121;
    p.codec = kVideoCodecH265;
    p.info.key_frame = key;
    p.bitstream = bytes;
    assembler.InsertPacket(&p, 0);
  };
  frame(0, true, AnnexB({sps, kX265Pps, idr}));  // no VPS
  EXPECT_TRUE(collector.frames.empty());
  EXPECT_EQ(collector.requests, (std::vector<std::string>{"H.265 key frame without known VPS/SPS/PPS"}));
  // Brings all three sets itself, so the result does not depend on what was kept from the refused
  // frame.
  frame(3000, true, AnnexB({kX265Vps, sps, kX265Pps, idr}));
  frame(6000, false, AnnexB({trail}));
  ASSERT_EQ(collector.frames.size(), 2u);
  EXPECT_EQ(collector.frames[0].image._encodedWidth, 630u);
  EXPECT_EQ(collector.frames[0].image._encodedHeight, 354u);
  // A delta frame carries no SPS and is released with size 0.
  EXPECT_EQ(collector.frames[1].image._encodedWidth, 0u);
}

}  // namespace
}  // namespace webrtc
