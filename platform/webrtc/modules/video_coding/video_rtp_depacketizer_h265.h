// H.265 depacketizer (RFC 7798, without DONL: sprop-max-don-diff 0):
// single NAL unit packets (section 4.4.1), aggregation packets (type 48,
// section 4.4.2) and fragmentation units (type 49, section 4.4.3); PACI
// packets (type 50, section 4.4.4) carry nothing for the bitstream and are
// taken empty. The output is Annex B with a 4-byte start code before every
// NAL unit; an FU start fragment gets its NAL unit header rebuilt from the
// payload header and the FU header. Announced lengths are never trusted.
//
//  AP:  [payload header, type 48] { [NALU size (16 bits)] [NALU] } ...
//
//  FU:  +---------------+---------------+---------------+
//       |F|  Type=49  |  LayerId  | TID |S|E|  FuType   |
//       +---------------+---------------+---------------+
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H265_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H265_H_

#include "modules/video_coding/video_rtp_depacketizer.h"

namespace webrtc {

class VideoRtpDepacketizerH265 : public VideoRtpDepacketizer {
 public:
  bool Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
             std::vector<uint8_t>* bitstream) override;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H265_H_
