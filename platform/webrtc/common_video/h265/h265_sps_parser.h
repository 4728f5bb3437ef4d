// The fields of H.265 parameter sets and slice segment headers that a
// receiver needs (ITU-T H.265, sections 7.3.2.1 to 7.3.2.3 and 7.3.6.1):
// the ids that tie a slice to its PPS, SPS and VPS, and the picture size of
// the SPS after its conformance window. The input is peer-controlled:
// every exp-Golomb value is range-checked against the standard's limits and
// the picture size is capped.
#ifndef PLATFORM_WEBRTC_COMMON_VIDEO_H265_H265_SPS_PARSER_H_
#define PLATFORM_WEBRTC_COMMON_VIDEO_H265_H265_SPS_PARSER_H_

#include <cstddef>
#include <cstdint>

#include "absl/types/optional.h"
#include "common_video/rbsp_reader.h"

namespace webrtc {

class H265SpsParser {
 public:
  // Largest width or height accepted, in pixels.
  static constexpr uint32_t kMaxDimension = 16384;
  static constexpr uint32_t kMaxVpsId = 15;
  static constexpr uint32_t kMaxSpsId = 15;
  static constexpr uint32_t kMaxPpsId = 63;

  struct SpsState {
    uint32_t vps_id = 0;
    uint32_t id = 0;
    uint32_t width = 0;  // after the conformance window
    uint32_t height = 0;
    uint32_t profile_idc = 0;
    uint32_t level_idc = 0;
  };
  using PpsIds = webrtc::PpsIds;

  // Each takes the NAL unit's bytes after its two-byte header, emulation
  // prevention still in; nothing for a truncated or out-of-range unit.
  static absl::optional<SpsState> ParseSps(const uint8_t* data, size_t length);
  static absl::optional<uint32_t> ParseVpsId(const uint8_t* data, size_t length);
  static absl::optional<PpsIds> ParsePpsIds(const uint8_t* data, size_t length);
  // `nalu_type`: the slice segment's NAL unit type (0 to 31).
  static absl::optional<uint32_t> ParsePpsIdFromSlice(uint8_t nalu_type, const uint8_t* data, size_t length);
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_COMMON_VIDEO_H265_H265_SPS_PARSER_H_
