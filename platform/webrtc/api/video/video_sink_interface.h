// rtc::VideoSinkInterface: something that takes video frames (a renderer).
#ifndef PLATFORM_WEBRTC_API_VIDEO_VIDEO_SINK_INTERFACE_H_
#define PLATFORM_WEBRTC_API_VIDEO_VIDEO_SINK_INTERFACE_H_

namespace rtc {

template <typename VideoFrameT>
class VideoSinkInterface {
 public:
  virtual ~VideoSinkInterface() = default;
  virtual void OnFrame(const VideoFrameT& frame) = 0;
  // A frame was dropped on its way to this sink.
  virtual void OnDiscardedFrame() {}
};

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_VIDEO_SINK_INTERFACE_H_
