// The NAL unit table of Annex B frames: units split at three- and four-byte
// start codes, start codes and a zero byte before the next 00 00 01 left
// out, and for H.264 only the access unit delimiter and SEI units skipped.
#include "korvel/NalUnitTable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace korvel {
namespace {

using Units = std::vector<std::pair<size_t, size_t>>;  // (offset, length)

struct NalCase {
  const char* name;
  std::vector<uint8_t> frame;
  bool h264;
  Units units;
};

Units TableOf(const std::vector<uint8_t>& frame, bool h264) {
  webrtc::RTPFragmentationHeader table;
  buildNalUnitTable(frame.data(), frame.size(), h264, &table);
  Units units;
  for (size_t i = 0; i < table.Size(); ++i) units.emplace_back(table.Offset(i), table.Length(i));
  return units;
}

class NalUnitTableTest : public ::testing::TestWithParam<NalCase> {};

TEST_P(NalUnitTableTest, Units) {
  const NalCase& c = GetParam();
  EXPECT_EQ(TableOf(c.frame, c.h264), c.units);
}

INSTANTIATE_TEST_SUITE_P(Frames, NalUnitTableTest,
                         ::testing::Values(
                             // Delimiter, SPS, PPS, IDR slice, all four-byte: the delimiter goes.
                             NalCase{"DelimiterDropped",
                                     {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x42, 0x00,
                                      0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88, 0x84},
                                     true,
                                     {{10, 3}, {17, 2}, {23, 3}}},
                             // As x264 writes it: four-byte codes before delimiter, SPS and PPS,
                             // three-byte before SEI and slices. Only delimiter and SEI go.
                             NalCase{"EncoderMixOfStartCodes",
                                     {0,    0, 0, 1, 0x09, 0x10, 0,    0, 0, 1, 0x67, 0x64, 0, 0, 0, 1,    0x68,
                                      0xEB, 0, 0, 1, 0x06, 0x05, 0x11, 0, 0, 1, 0x65, 0xB8, 0, 0, 1, 0x41, 0x9A},
                                     true,
                                     {{10, 2}, {16, 2}, {27, 2}, {32, 2}}},
                             NalCase{"NothingToDropEveryStartCode",
                                     {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88},
                                     true,
                                     {{4, 2}, {9, 2}, {15, 2}}},
                             // H.265 (type in bits 1-6): nothing is skipped, not even what would
                             // be an H.264 delimiter; a zero byte before 00 00 01 is the next
                             // start code's.
                             NalCase{"H265ThreeByteCodes",
                                     {0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x42, 0x01, 0, 0, 1, 0x26, 0x01, 0xAF},
                                     false,
                                     {{3, 3}, {10, 2}, {15, 3}}},
                             NalCase{"LeadingBytesBelongToNoUnit", {0x12, 0x34, 0, 0, 1, 0x65, 0x88}, true, {{5, 2}}},
                             NalCase{"NoStartCode", {0x65, 0x88, 0x84, 0x00, 0x01}, true, {}},
                             NalCase{"StartCodeAtTheEnd", {0, 0, 1, 0x65, 0x88, 0, 0, 0, 1}, true, {{3, 2}}},
                             NalCase{"EmptyUnitsLeftOut", {0, 0, 1, 0, 0, 1, 0x41, 0x9A}, true, {{6, 2}}},
                             NalCase{"TooShort", {0, 0}, true, {}}, NalCase{"Empty", {}, true, {}}),
                         [](const ::testing::TestParamInfo<NalCase>& info) { return std::string(info.param.name); });

// Only the delimiter or SEI unit itself is skipped: a unit behind a
// three-byte code is never taken along with the one before it.
TEST(NalUnitTableSkipTest, SkippedUnitsTakeNothingElseWith) {
  const std::vector<uint8_t> frame = {0, 0,    0,    1, 0x06, 0x05, 0,    0,    1, 0x65, 0x88, 0,    0,
                                      1, 0x06, 0x01, 0, 0,    1,    0x09, 0x10, 0, 0,    1,    0x41, 0x9A};
  EXPECT_EQ(TableOf(frame, true), (Units{{9, 2}, {24, 2}}));
  EXPECT_EQ(TableOf(frame, false).size(), 5u);
}

}  // namespace
}  // namespace korvel
