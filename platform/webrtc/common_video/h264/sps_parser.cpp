/*
 * Walks the bits of H.264 parameter sets and slice headers in stream order, keeping a few fields
 * and reading past the others. ParseSps unescapes the whole unit, derives the macroblock-aligned
 * picture size and has ReadCroppingWindow reduce it, while the PPS id functions need just a short
 * unescaped prefix. A field's position depends on those before it, so the reads joined by || must
 * keep their order. A failed read or range check ends the parse with no result.
 */
#include "common_video/h264/sps_parser.h"

#include <vector>

#include "common_video/h264/h264_common.h"
#include "common_video/rbsp_reader.h"
#include "rtc_base/bit_buffer.h"

namespace webrtc {
namespace {

// Limits of section 7.4.2.1.1.
constexpr uint32_t kMaxSpsId = 31;
constexpr uint32_t kMaxPpsId = 255;
constexpr uint32_t kMaxChromaFormatIdc = 3;
constexpr uint32_t kMaxBitDepthMinus8 = 6;
constexpr uint32_t kMaxLog2Minus4 = 12;
constexpr uint32_t kMaxPicOrderCntType = 2;
constexpr uint32_t kMaxRefFramesInPocCycle = 255;
constexpr uint32_t kMaxNumRefFrames = 16;
constexpr uint32_t kMaxSliceType = 9;

// Profiles whose SPS carries chroma format, bit depths and scaling lists.
bool HasChromaInfo(uint32_t profile_idc) {
  // A profile left out here would have its chroma fields read as the ones that follow, shifting
  // the rest of the SPS.
  switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    default: return false;
  }
}

// scaling_list() of section 7.3.2.1.1.1: only walked past.
bool SkipScalingList(rtc::BitBuffer* reader, int size) {
  int32_t last_scale = 8;
  int32_t next_scale = 8;
  for (int j = 0; j < size; ++j) {
    // A next_scale of zero ends the coded deltas: the remaining entries take no bits, so the loop
    // runs on without reading.
    if (next_scale != 0) {
      int32_t delta_scale;
      if (!reader->ReadSignedExponentialGolomb(&delta_scale)) return false;
      if (delta_scale < -128 || delta_scale > 127) return false;
      // Adding 256 keeps the dividend positive, since last_scale is 1 to 255 and the delta at
      // least -128. From 8, a delta of -8 gives 256 % 256 = 0 and ends the coded part.
      next_scale = (last_scale + delta_scale + 256) % 256;
    }
    if (next_scale != 0) last_scale = next_scale;
  }
  return true;
}

}  // namespace

absl::optional<SpsParser::SpsState> SpsParser::ParseSps(const uint8_t* data, size_t length) {
  // The whole unit is unescaped, not a fixed prefix, because scaling lists and the picture order
  // count cycle can put many codes before the size. The reader works on this vector's bytes, so
  // the vector has to outlive it.
  std::vector<uint8_t> rbsp = H264::ParseRbsp(data, length);
  rtc::BitBuffer reader(rbsp.data(), rbsp.size());
  SpsState sps;
  uint32_t bits;

  if (!reader.ReadBits(&sps.profile_idc, 8) || !reader.ConsumeBits(8) ||  // constraint flags
      !reader.ReadBits(&sps.level_idc, 8) || !ReadUe(&reader, kMaxSpsId, &sps.id)) {
    return absl::nullopt;
  }

  uint32_t chroma_format_idc = 1;  // 4:2:0 unless the profile says otherwise
  bool separate_colour_plane = false;
  if (HasChromaInfo(sps.profile_idc)) {
    uint32_t bit_depth;
    bool scaling_matrix_present;
    if (!ReadUe(&reader, kMaxChromaFormatIdc, &chroma_format_idc)) return absl::nullopt;
    if (chroma_format_idc == 3 && !reader.ReadBit(&separate_colour_plane)) return absl::nullopt;
    // Both depths go into the same variable because they are checked and then dropped; reading
    // them keeps the position right.
    if (!ReadUe(&reader, kMaxBitDepthMinus8, &bit_depth) ||  // luma
        !ReadUe(&reader, kMaxBitDepthMinus8, &bit_depth) ||  // chroma
        !reader.ConsumeBits(1) ||                            // transform bypass
        !reader.ReadBit(&scaling_matrix_present)) {
      return absl::nullopt;
    }
    if (scaling_matrix_present) {
      // Only 4:4:4 has twelve lists. The first six are 4x4 with 16 entries, the others 8x8 with
      // 64.
      const int lists = chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i) {
        bool list_present;
        if (!reader.ReadBit(&list_present)) return absl::nullopt;
        if (list_present && !SkipScalingList(&reader, i < 6 ? 16 : 64)) return absl::nullopt;
      }
    }
  }

  uint32_t poc_type;
  if (!ReadUe(&reader, kMaxLog2Minus4, &bits) ||  // log2_max_frame_num_minus4
      !ReadUe(&reader, kMaxPicOrderCntType, &poc_type)) {
    return absl::nullopt;
  }
  if (poc_type == 0) {
    if (!ReadUe(&reader, kMaxLog2Minus4, &bits)) return absl::nullopt;
  } else if (poc_type == 1) {
    int32_t offset;
    uint32_t cycle;
    if (!reader.ConsumeBits(1) ||  // delta_pic_order_always_zero_flag
        !reader.ReadSignedExponentialGolomb(&offset) || !reader.ReadSignedExponentialGolomb(&offset) ||
        !ReadUe(&reader, kMaxRefFramesInPocCycle, &cycle)) {
      return absl::nullopt;
    }
    // The offsets are dropped, but each has to be read to find where the next field starts. The
    // limit on cycle bounds this loop to 255 rounds.
    for (uint32_t i = 0; i < cycle; ++i) {
      if (!reader.ReadSignedExponentialGolomb(&offset)) return absl::nullopt;
    }
  }

  uint32_t width_mbs_minus1, height_map_units_minus1;
  bool frame_mbs_only;
  // The size codes count 16-pixel units minus one, so the limit is 16384 / 16 - 1 = 1023, and 1023
  // still gives a width of exactly 16384.
  if (!ReadUe(&reader, kMaxNumRefFrames, &bits) ||  // max_num_ref_frames
      !reader.ConsumeBits(1) ||                     // gaps_in_frame_num_value_allowed_flag
      !ReadUe(&reader, kMaxDimension / 16 - 1, &width_mbs_minus1) ||
      !ReadUe(&reader, kMaxDimension / 16 - 1, &height_map_units_minus1) || !reader.ReadBit(&frame_mbs_only)) {
    return absl::nullopt;
  }
  if (!frame_mbs_only && !reader.ConsumeBits(1)) return absl::nullopt;  // mb_adaptive_frame_field
  bool cropping;
  if (!reader.ConsumeBits(1) ||  // direct_8x8_inference_flag
      !reader.ReadBit(&cropping)) {
    return absl::nullopt;
  }

  // With field coding a map unit covers two macroblock rows. A height code of 67 in a frame-only
  // stream gives 68 * 16 = 1088, and so does 33 with fields: 34 * 16 * 2.
  const uint32_t field_factor = frame_mbs_only ? 1 : 2;
  uint64_t width = uint64_t{width_mbs_minus1 + 1} * 16;
  uint64_t height = uint64_t{height_map_units_minus1 + 1} * 16 * field_factor;
  // The doubling for fields can take the height to 32768 although its code passed the check above;
  // the width has no such factor. This tests the height before cropping.
  if (height > kMaxDimension) return absl::nullopt;
  // Crop units of equations 7-19 to 7-22.
  const uint32_t chroma_array_type = separate_colour_plane ? 0 : chroma_format_idc;
  // Cropping changes both sizes in place. For 4:2:0 frames, a bottom offset of 4 takes 8 rows off
  // 1088 and leaves 1080.
  if (cropping && !ReadCroppingWindow(&reader, chroma_array_type, field_factor, &width, &height)) {
    return absl::nullopt;
  }
  sps.width = static_cast<uint32_t>(width);
  sps.height = static_cast<uint32_t>(height);
  return sps;
}

absl::optional<PpsParser::PpsIds> PpsParser::ParsePpsIds(const uint8_t* data, size_t length) {
  return ReadPpsIds(data, length, kMaxPpsId, kMaxSpsId);
}

absl::optional<uint32_t> PpsParser::ParsePpsIdFromSlice(const uint8_t* data, size_t length) {
  // first_mb_in_slice (at most 32 bits), slice_type and pic_parameter_set_id.
  RbspPrefixReader<12> rbsp(data, length);
  // The last two codes take at most 7 and 17 bits. With 63 bits for a first code whose value needs
  // 32, that is 87 of the 96 bits held.
  rtc::BitBuffer* reader = rbsp.reader();
  uint32_t first_mb, slice_type, pps_id;
  if (!reader->ReadExponentialGolomb(&first_mb) || !ReadUe(reader, kMaxSliceType, &slice_type) ||
      !ReadUe(reader, kMaxPpsId, &pps_id)) {
    return absl::nullopt;
  }
  return pps_id;
}

}  // namespace webrtc
