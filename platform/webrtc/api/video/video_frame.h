// webrtc::VideoFrame: a decoded picture as a decoder reports it to the
// receive stream's renderer. Only its size and RTP time stamp are carried:
// no decoder in this system produces pixels.
#ifndef PLATFORM_WEBRTC_API_VIDEO_VIDEO_FRAME_H_
#define PLATFORM_WEBRTC_API_VIDEO_VIDEO_FRAME_H_

#include <cstdint>

namespace webrtc {

class VideoFrame {
 public:
  VideoFrame(int width, int height, uint32_t timestamp_rtp)
      : width_(width), height_(height), timestamp_rtp_(timestamp_rtp) {}

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t timestamp() const { return timestamp_rtp_; }

 private:
  int width_;
  int height_;
  uint32_t timestamp_rtp_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_VIDEO_FRAME_H_
