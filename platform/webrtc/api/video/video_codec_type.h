// Video codecs the engine knows by name.
#ifndef PLATFORM_WEBRTC_API_VIDEO_VIDEO_CODEC_TYPE_H_
#define PLATFORM_WEBRTC_API_VIDEO_VIDEO_CODEC_TYPE_H_

namespace webrtc {

enum VideoCodecType {
  kVideoCodecGeneric = 0,
  kVideoCodecVP8,
  kVideoCodecVP9,
  kVideoCodecH264,
  kVideoCodecH265,
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_VIDEO_CODEC_TYPE_H_
