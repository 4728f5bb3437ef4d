// H.265 NAL unit basics (ITU-T H.265, section 7.3.1.2, and RFC 7798 for
// the RTP packet types). Annex B scanning and emulation-prevention removal
// are the same as H.264's (common_video/h264/h264_common.h).
//
//   +---------------+---------------+
//   |0|1|2|3|4|5|6|7|0|1|2|3|4|5|6|7|
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F|   Type    |  LayerId  | TID |   NAL unit header
//   +-------------+-----------------+
#ifndef PLATFORM_WEBRTC_COMMON_VIDEO_H265_H265_COMMON_H_
#define PLATFORM_WEBRTC_COMMON_VIDEO_H265_H265_COMMON_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {
namespace H265 {

enum NaluType : uint8_t {
  kBlaWLp = 16,  // IRAP pictures: 16 (BLA_W_LP) to 21 (CRA_NUT)
  kIdrWRadl = 19,
  kIdrNLp = 20,
  kCra = 21,
  kRsvIrap23 = 23,  // last type whose slices carry no_output_of_prior_pics_flag
  kVps = 32,
  kSps = 33,
  kPps = 34,
  kAud = 35,
  kAp = 48,    // RFC 7798 aggregation packet
  kFu = 49,    // RFC 7798 fragmentation unit
  kPaci = 50,  // RFC 7798 payload content information
};

constexpr size_t kNaluHeaderSize = 2;
// Types 0 to 31 are VCL (slice segment) NAL units.
constexpr uint8_t kMaxVclType = 31;

inline NaluType ParseNaluType(uint8_t first_header_byte) {
  return static_cast<NaluType>((first_header_byte >> 1) & 0x3F);
}
inline bool IsIrap(uint8_t type) { return type >= kBlaWLp && type <= kCra; }

}  // namespace H265
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_COMMON_VIDEO_H265_H265_COMMON_H_
