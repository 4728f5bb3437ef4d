/*
 * Reads the ids, profile, level and cropped size from H.265 parameter sets, and the PPS id from a
 * slice segment header. ParseSps goes through ReadProfileTierLevel, whose length varies with the
 * sub-layers, to reach the SPS id and size, and stops after the conformance window. Except for
 * ParseVpsId, which needs a single byte, the parsers read from a short unescaped prefix on the
 * stack. A failed read or check yields no result.
 */
#include "common_video/h265/h265_sps_parser.h"

#include "common_video/h264/h264_common.h"
#include "common_video/h265/h265_common.h"
#include "common_video/rbsp_reader.h"
#include "rtc_base/bit_buffer.h"

namespace webrtc {
namespace {

// Limits of section 7.4.3.2.1.
constexpr uint32_t kMaxSubLayersMinus1 = 6;
constexpr uint32_t kMaxChromaFormatIdc = 3;
// profile_tier_level() (section 7.3.3): a profile part of 88 bits and a
// level of 8, for the general layer and for each sub-layer that has them.
constexpr size_t kProfileBits = 88;
constexpr size_t kLevelBits = 8;
constexpr size_t kMaxSubLayers = 8;
// An SPS up to the conformance window fits this many RBSP bytes: 2 + 12 of
// fixed fields, at most 6 * 11 + 2 of sub-layer profiles, and six codes of
// at most 8 bytes.
constexpr size_t kSpsPrefixBytes = 128;

// Keeps the general profile and level and skips the sub-layers' own, leaving the reader on the SPS
// id. The first profile byte is split into 3 and 5 bits, so 80 of the 88 remain to skip.
bool ReadProfileTierLevel(rtc::BitBuffer* reader, uint32_t max_sub_layers_minus1, H265SpsParser::SpsState* sps) {
  // general_profile_space (2), general_tier_flag (1), general_profile_idc (5)
  if (!reader->ConsumeBits(3) || !reader->ReadBits(&sps->profile_idc, 5) || !reader->ConsumeBits(kProfileBits - 8) ||
      !reader->ReadBits(&sps->level_idc, kLevelBits)) {
    return false;
  }
  bool profile_present[kMaxSubLayers] = {};
  bool level_present[kMaxSubLayers] = {};
  // The presence flags of all sub-layers come before any sub-layer data, so they are stored first
  // and used in a second loop.
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    if (!reader->ReadBit(&profile_present[i]) || !reader->ReadBit(&level_present[i])) return false;
  }
  // Flags and padding together fill 16 bits: two sub-layers have 4 flag bits and 2 * (8 - 2) = 12
  // of padding. With none, the padding is absent too.
  if (max_sub_layers_minus1 > 0 && !reader->ConsumeBits(2 * (kMaxSubLayers - max_sub_layers_minus1))) {
    return false;  // reserved_zero_2bits
  }
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    if (profile_present[i] && !reader->ConsumeBits(kProfileBits)) return false;
    if (level_present[i] && !reader->ConsumeBits(kLevelBits)) return false;
  }
  return true;
}

}  // namespace

absl::optional<H265SpsParser::SpsState> H265SpsParser::ParseSps(const uint8_t* data, size_t length) {
  RbspPrefixReader<kSpsPrefixBytes> rbsp(data, length);
  rtc::BitBuffer& reader = *rbsp.reader();
  SpsState sps;
  uint32_t max_sub_layers_minus1;
  // Three bits can hold 7, so the limit of 6 is tested before the value sizes the sub-layer loops.
  if (!reader.ReadBits(&sps.vps_id, 4) || !reader.ReadBits(&max_sub_layers_minus1, 3) ||
      max_sub_layers_minus1 > kMaxSubLayersMinus1 || !reader.ConsumeBits(1) ||  // sps_temporal_id_nesting_flag
      !ReadProfileTierLevel(&reader, max_sub_layers_minus1, &sps) || !ReadUe(&reader, kMaxSpsId, &sps.id)) {
    return absl::nullopt;
  }
  uint32_t chroma_format_idc;
  bool separate_colour_plane = false;
  if (!ReadUe(&reader, kMaxChromaFormatIdc, &chroma_format_idc)) return absl::nullopt;
  if (chroma_format_idc == 3 && !reader.ReadBit(&separate_colour_plane)) return absl::nullopt;
  uint32_t width, height;
  bool conformance_window;
  // The size is coded directly in luma samples, not as a count minus one, so zero can occur and is
  // refused.
  if (!ReadUe(&reader, kMaxDimension, &width) || !ReadUe(&reader, kMaxDimension, &height) || width == 0 ||
      height == 0 || !reader.ReadBit(&conformance_window)) {
    return absl::nullopt;
  }
  uint64_t cropped_width = width, cropped_height = height;
  const uint32_t chroma_array_type = separate_colour_plane ? 0 : chroma_format_idc;
  // H.265 has no field factor here, hence the 1. The window is applied to 64-bit copies, the type
  // ReadCroppingWindow works on.
  if (conformance_window && !ReadCroppingWindow(&reader, chroma_array_type, 1, &cropped_width, &cropped_height)) {
    return absl::nullopt;
  }
  sps.width = static_cast<uint32_t>(cropped_width);
  sps.height = static_cast<uint32_t>(cropped_height);
  return sps;
}

absl::optional<uint32_t> H265SpsParser::ParseVpsId(const uint8_t* data, size_t length) {
  // The id is the top half of the first byte, so 0x1C gives 1. No unescaping is needed, as an
  // emulation-prevention byte can only follow two zero bytes, and four bits cannot exceed
  // kMaxVpsId.
  if (length < 1) return absl::nullopt;
  return static_cast<uint32_t>(data[0] >> 4);  // vps_video_parameter_set_id u(4)
}

absl::optional<H265SpsParser::PpsIds> H265SpsParser::ParsePpsIds(const uint8_t* data, size_t length) {
  return ReadPpsIds(data, length, kMaxPpsId, kMaxSpsId);
}

absl::optional<uint32_t> H265SpsParser::ParsePpsIdFromSlice(uint8_t nalu_type, const uint8_t* data, size_t length) {
  RbspPrefixReader<8> rbsp(data, length);
  uint32_t pps_id;
  // first_slice_segment_in_pic_flag, and for IRAP types
  // no_output_of_prior_pics_flag, then slice_pic_parameter_set_id.
  const size_t flags = nalu_type >= H265::kBlaWLp && nalu_type <= H265::kRsvIrap23 ? 2 : 1;
  // The flag count decides where the id starts. In a type 20 slice starting with 0xA0, skipping
  // two bits leaves a 1, which is id 0; skipping one would leave 010, which is id 1.
  if (!rbsp.reader()->ConsumeBits(flags) || !ReadUe(rbsp.reader(), kMaxPpsId, &pps_id)) {
    return absl::nullopt;
  }
  return pps_id;
}

}  // namespace webrtc
