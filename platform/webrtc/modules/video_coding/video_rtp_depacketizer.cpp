/*
 * Maps a codec type to a new depacketizer of the matching class, owned by the caller through the
 * returned pointer.
 */
#include "modules/video_coding/video_rtp_depacketizer.h"

#include "modules/video_coding/video_rtp_depacketizer_h264.h"
#include "modules/video_coding/video_rtp_depacketizer_h265.h"
#include "modules/video_coding/video_rtp_depacketizer_vp8.h"
#include "modules/video_coding/video_rtp_depacketizer_vp9.h"

namespace webrtc {

std::unique_ptr<VideoRtpDepacketizer> CreateVideoRtpDepacketizer(VideoCodecType codec) {
  switch (codec) {
    case kVideoCodecVP8: return std::make_unique<VideoRtpDepacketizerVp8>();
    case kVideoCodecVP9: return std::make_unique<VideoRtpDepacketizerVp9>();
    case kVideoCodecH264: return std::make_unique<VideoRtpDepacketizerH264>();
    case kVideoCodecH265: return std::make_unique<VideoRtpDepacketizerH265>();
    // Other codecs, kVideoCodecGeneric among them, yield null, so the result needs a check before
    // Parse is called on it.
    default: return nullptr;
  }
}

}  // namespace webrtc
