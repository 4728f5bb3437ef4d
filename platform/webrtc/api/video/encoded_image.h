// webrtc::EncodedImage: one assembled, still encoded video frame as the
// receive stream hands it to a decoder. The bytes are shared, never copied
// when the image is copied or moved.
#ifndef PLATFORM_WEBRTC_API_VIDEO_ENCODED_IMAGE_H_
#define PLATFORM_WEBRTC_API_VIDEO_ENCODED_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "api/video/video_frame_type.h"
#include "rtc_base/copy_on_write_buffer.h"

namespace webrtc {

class EncodedImage {
 public:
  const uint8_t* data() const { return buffer_.cdata(); }
  size_t size() const { return buffer_.size(); }
  void SetEncodedData(rtc::CopyOnWriteBuffer buffer) { buffer_ = std::move(buffer); }

  // RTP time stamp of the frame's packets.
  uint32_t Timestamp() const { return timestamp_rtp_; }
  void SetTimestamp(uint32_t timestamp) { timestamp_rtp_ = timestamp; }

  // Picture size from the key-frame header (VP8) or the SPS (H.264); 0 when
  // the frame does not carry one.
  uint32_t _encodedWidth = 0;
  uint32_t _encodedHeight = 0;
  VideoFrameType _frameType = VideoFrameType::kVideoFrameDelta;

 private:
  rtc::CopyOnWriteBuffer buffer_;
  uint32_t timestamp_rtp_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_ENCODED_IMAGE_H_
