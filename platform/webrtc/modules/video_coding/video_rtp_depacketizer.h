// Depacketizers: turn the payload of one RTP packet into the bytes that it
// adds to its frame's bitstream, and say what the packet tells about its
// frame. Payloads are peer-controlled: a malformed one is refused whole.
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "api/video/video_codec_type.h"
#include "rtc_base/array_view.h"

namespace webrtc {

// What one packet tells about its frame.
struct DepacketizedPayload {
  // The packet certainly begins its frame (VP8: S bit with partition 0;
  // H.264: a packet that opens with an access unit delimiter or an SPS).
  bool frame_start = false;
  // The codec marks frame starts in every packet (VP8), so a packet without
  // `frame_start` is certainly not the first of its frame.
  bool codec_marks_start = false;
  // The packet belongs to a key frame (VP8: key-frame header; H.264: an
  // IDR slice).
  bool key_frame = false;
  // Picture size from a VP8 key-frame header; 0 otherwise (H.264 sizes come
  // from the SPS when the frame is checked).
  uint16_t width = 0;
  uint16_t height = 0;
};

class VideoRtpDepacketizer {
 public:
  virtual ~VideoRtpDepacketizer() = default;
  // Appends the packet's bitstream bytes to `*bitstream` and fills `*info`.
  // False for a malformed payload; `*bitstream` is then as it was.
  virtual bool Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
                     std::vector<uint8_t>* bitstream) = 0;
};

// Null for a codec without a depacketizer here.
std::unique_ptr<VideoRtpDepacketizer> CreateVideoRtpDepacketizer(VideoCodecType codec);

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H_
