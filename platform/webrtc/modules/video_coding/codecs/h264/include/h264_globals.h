// Codec-specific facts of an H.264 frame for its RTP payload format
// (RFC 6184).
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_H264_INCLUDE_H264_GLOBALS_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_H264_INCLUDE_H264_GLOBALS_H_

namespace webrtc {

// RFC 6184, section 6: mode 1 (non-interleaved) allows single NAL unit and
// FU-A packets; mode 0 single NAL unit packets only.
enum class H264PacketizationMode {
  NonInterleaved = 0,
  SingleNalUnit,
};

struct RTPVideoHeaderH264 {
  H264PacketizationMode packetization_mode = H264PacketizationMode::NonInterleaved;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_H264_INCLUDE_H264_GLOBALS_H_
