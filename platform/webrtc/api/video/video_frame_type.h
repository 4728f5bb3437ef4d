// Kinds of encoded frames handed to the engine's packetizers.
#ifndef PLATFORM_WEBRTC_API_VIDEO_VIDEO_FRAME_TYPE_H_
#define PLATFORM_WEBRTC_API_VIDEO_VIDEO_FRAME_TYPE_H_

namespace webrtc {

enum class VideoFrameType {
  kEmptyFrame = 0,
  kVideoFrameKey = 3,
  kVideoFrameDelta = 4,
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_VIDEO_FRAME_TYPE_H_
