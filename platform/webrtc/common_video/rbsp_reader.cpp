/*
 * Holds the two reads that the H.264 and H.265 parsers share, with the differences between the
 * standards passed in as limits and factors.
 */
#include "common_video/rbsp_reader.h"

namespace webrtc {

bool ReadCroppingWindow(rtc::BitBuffer* reader, uint32_t chroma_array_type, uint32_t field_factor, uint64_t* width,
                        uint64_t* height) {
  uint32_t left, right, top, bottom;
  if (!reader->ReadExponentialGolomb(&left) || !reader->ReadExponentialGolomb(&right) ||
      !reader->ReadExponentialGolomb(&top) || !reader->ReadExponentialGolomb(&bottom)) {
    return false;
  }
  const uint32_t sub_width_c = chroma_array_type == 1 || chroma_array_type == 2 ? 2 : 1;
  const uint32_t sub_height_c = chroma_array_type == 1 ? 2 : 1;
  // Widening before the addition keeps two large offsets from wrapping to a small sum in 32 bits.
  const uint64_t crop_x = (uint64_t{left} + right) * sub_width_c;
  const uint64_t crop_y = (uint64_t{top} + bottom) * sub_height_c * field_factor;
  // Using >= keeps at least one pixel each way and the subtractions from wrapping. Both tests come
  // before either write, so a refused window leaves the sizes unchanged.
  if (crop_x >= *width || crop_y >= *height) return false;
  *width -= crop_x;
  *height -= crop_y;
  return true;
}

absl::optional<PpsIds> ReadPpsIds(const uint8_t* data, size_t length, uint32_t max_pps_id, uint32_t max_sps_id) {
  // Two codes of at most 17 bits each (H.264's limits; H.265's are lower).
  RbspPrefixReader<8> rbsp(data, length);
  PpsIds ids;
  if (!ReadUe(rbsp.reader(), max_pps_id, &ids.pps_id) || !ReadUe(rbsp.reader(), max_sps_id, &ids.sps_id)) {
    return absl::nullopt;
  }
  return ids;
}

}  // namespace webrtc
