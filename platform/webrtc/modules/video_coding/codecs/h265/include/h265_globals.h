// Codec-specific facts of an H.265 frame for its RTP payload format
// (RFC 7798).
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_H265_INCLUDE_H265_GLOBALS_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_H265_INCLUDE_H265_GLOBALS_H_

namespace webrtc {

// Single NAL unit packets and fragmentation units (RFC 7798, sections 4.4.1
// and 4.4.3); aggregation packets are not sent.
enum class H265PacketizationMode {
  NonInterleaved = 0,
  SingleNalUnit,
};

struct RTPVideoHeaderH265 {
  H265PacketizationMode packetization_mode = H265PacketizationMode::NonInterleaved;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_H265_INCLUDE_H265_GLOBALS_H_
