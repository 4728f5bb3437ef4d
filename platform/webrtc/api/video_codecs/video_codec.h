// webrtc::VideoCodec: the settings a decoder is initialised with, and the
// mapping between codec types and their RTP payload names.
#ifndef PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_CODEC_H_
#define PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_CODEC_H_

#include <cstdint>
#include <string>

#include "api/video/video_codec_type.h"

namespace webrtc {

class VideoCodec {
 public:
  VideoCodecType codecType = kVideoCodecGeneric;
  uint8_t plType = 0;  // RTP payload type
  uint16_t width = 0;  // 0: not known before the first key frame
  uint16_t height = 0;
};

// "VP8", "VP9", "H264", "H265"; "Generic" for any other type.
const char* CodecTypeToPayloadString(VideoCodecType type);
// The reverse, ignoring letter case; kVideoCodecGeneric for unknown names.
VideoCodecType PayloadStringToCodecType(const std::string& name);

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_CODEC_H_
