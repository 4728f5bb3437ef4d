// H.264 depacketizer (RFC 6184, non-interleaved mode): single NAL unit
// packets, STAP-A (section 5.7.1) and FU-A (section 5.8). The output is
// Annex B with a 4-byte start code before every NAL unit; an FU-A start
// fragment gets its NAL unit header rebuilt from the FU indicator and
// header. Announced lengths are never trusted: each is checked against
// what remains of the payload.
//
//  STAP-A:  [STAP-A NAL HDR] { [NALU size (16 bits)] [NALU] } ...
//
//  FU-A:    +---------------+---------------+
//           |F|NRI|  Type=28|S|E|R|  Type   |  FU indicator, FU header
//           +---------------+---------------+
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H264_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H264_H_

#include "modules/video_coding/video_rtp_depacketizer.h"

namespace webrtc {

class VideoRtpDepacketizerH264 : public VideoRtpDepacketizer {
 public:
  bool Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
             std::vector<uint8_t>* bitstream) override;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_H264_H_
