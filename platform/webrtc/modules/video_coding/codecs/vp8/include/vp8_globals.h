// Codec-specific facts of a VP8 frame for its RTP payload descriptor
// (RFC 7741, section 4.2).
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_VP8_INCLUDE_VP8_GLOBALS_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_VP8_INCLUDE_VP8_GLOBALS_H_

#include <cstdint>

namespace webrtc {

constexpr int16_t kNoPictureId = -1;
constexpr int16_t kNoTl0PicIdx = -1;
constexpr uint8_t kNoTemporalIdx = 0xFF;
constexpr int kNoKeyIdx = -1;

struct RTPVideoHeaderVP8 {
  void InitRTPVideoHeaderVP8() { *this = RTPVideoHeaderVP8(); }

  bool nonReference = false;         // N bit: the frame can be discarded.
  int16_t pictureId = kNoPictureId;  // Not written by the packetizer.
  int16_t tl0PicIdx = kNoTl0PicIdx;  // Not written by the packetizer.
  uint8_t temporalIdx = kNoTemporalIdx;
  bool layerSync = false;
  int keyIdx = kNoKeyIdx;
  int partitionId = 0;  // PID of the first packet.
  bool beginningOfPartition = false;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_VP8_INCLUDE_VP8_GLOBALS_H_
