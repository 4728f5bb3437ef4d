// Reading what H.264 (ITU-T H.264, section 7.3.2) and H.265 (ITU-T H.265,
// section 7.3.2) parameter sets and slice headers share: fields of a NAL
// unit's RBSP, exp-Golomb codes checked against the standard's limits, the
// cropping window, and the two ids that open a PPS. The input is
// peer-controlled: every read checks what remains.
#ifndef PLATFORM_WEBRTC_COMMON_VIDEO_RBSP_READER_H_
#define PLATFORM_WEBRTC_COMMON_VIDEO_RBSP_READER_H_

#include <cstddef>
#include <cstdint>

#include "absl/types/optional.h"
#include "common_video/h264/h264_common.h"
#include "rtc_base/bit_buffer.h"

namespace webrtc {

// ue(v) that must not exceed `max`.
inline bool ReadUe(rtc::BitBuffer* reader, uint32_t max, uint32_t* value) {
  return reader->ReadExponentialGolomb(value) && *value <= max;
}

// A reader over the first RBSP bytes of a NAL unit (emulation prevention
// removed), at most `kCapacity` of them: for fields near its start, without
// an allocation.
template <size_t kCapacity>
class RbspPrefixReader {
 public:
  // `data`: the NAL unit's bytes after its header.
  RbspPrefixReader(const uint8_t* data, size_t length)
      : reader_(rbsp_, H264::ParseRbspPrefix(data, length, rbsp_, kCapacity)) {}
  RbspPrefixReader(const RbspPrefixReader&) = delete;
  RbspPrefixReader& operator=(const RbspPrefixReader&) = delete;

  rtc::BitBuffer* reader() { return &reader_; }

 private:
  uint8_t rbsp_[kCapacity];  // Before reader_, which reads it.
  rtc::BitBuffer reader_;
};

// Reads the four offsets of a cropping window (H.264 frame_crop_*_offset,
// H.265 conf_win_*_offset: left, right, top, bottom) and takes them off
// `*width` x `*height`. The offsets count chroma samples (table 6-1 of
// either standard): 4:2:0 halves both ways, 4:2:2 only horizontally;
// `chroma_array_type` 0 (monochrome or separate colour planes) counts luma.
// `field_factor` (2 for H.264 field coding, else 1) scales the vertical
// unit. False for a cut read or a window that leaves no picture.
bool ReadCroppingWindow(rtc::BitBuffer* reader, uint32_t chroma_array_type, uint32_t field_factor, uint64_t* width,
                        uint64_t* height);

// The ids that open a picture parameter set (H.264 section 7.3.2.2, H.265
// section 7.3.2.3): its own id and its SPS's.
struct PpsIds {
  uint32_t pps_id = 0;
  uint32_t sps_id = 0;
};
// `data`: the PPS NAL unit after its header. Nothing for a truncated unit or
// an id over its limit.
absl::optional<PpsIds> ReadPpsIds(const uint8_t* data, size_t length, uint32_t max_pps_id, uint32_t max_sps_id);

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_COMMON_VIDEO_RBSP_READER_H_
