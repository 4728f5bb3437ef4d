// The fields of an H.264 sequence parameter set (ITU-T H.264, section
// 7.3.2.1.1) that a receiver needs: its id and the cropped picture size.
// The input is peer-controlled: every exp-Golomb value is range-checked
// against the standard's limits and the picture size is capped.
#ifndef PLATFORM_WEBRTC_COMMON_VIDEO_H264_SPS_PARSER_H_
#define PLATFORM_WEBRTC_COMMON_VIDEO_H264_SPS_PARSER_H_

#include <cstddef>
#include <cstdint>

#include "absl/types/optional.h"
#include "common_video/rbsp_reader.h"

namespace webrtc {

class SpsParser {
 public:
  // Largest width or height accepted, in pixels.
  static constexpr uint32_t kMaxDimension = 16384;

  struct SpsState {
    uint32_t id = 0;
    uint32_t width = 0;   // after cropping
    uint32_t height = 0;  // after cropping
    uint32_t profile_idc = 0;
    uint32_t level_idc = 0;
  };

  // `data`: the SPS NAL unit's bytes after its one-byte header, emulation
  // prevention still in. Nothing for a truncated or out-of-range SPS.
  static absl::optional<SpsState> ParseSps(const uint8_t* data, size_t length);
};

// The ids of a picture parameter set (section 7.3.2.2) and the PPS id of a
// slice header (section 7.3.3): what ties a slice to its parameter sets.
class PpsParser {
 public:
  using PpsIds = webrtc::PpsIds;
  // `data`: the PPS NAL unit after its header.
  static absl::optional<PpsIds> ParsePpsIds(const uint8_t* data, size_t length);
  // `data`: a slice NAL unit (type 1 or 5) after its header.
  static absl::optional<uint32_t> ParsePpsIdFromSlice(const uint8_t* data, size_t length);
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_COMMON_VIDEO_H264_SPS_PARSER_H_
