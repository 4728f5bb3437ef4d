#include "modules/video_coding/video_rtp_depacketizer.h"

#include "modules/video_coding/video_rtp_depacketizer_h264.h"
#include "modules/video_coding/video_rtp_depacketizer_vp8.h"

namespace webrtc {

std::unique_ptr<VideoRtpDepacketizer> CreateVideoRtpDepacketizer(VideoCodecType codec) {
  switch (codec) {
    case kVideoCodecVP8: return std::make_unique<VideoRtpDepacketizerVp8>();
    case kVideoCodecH264: return std::make_unique<VideoRtpDepacketizerH264>();
    default: return nullptr;
  }
}

}  // namespace webrtc
