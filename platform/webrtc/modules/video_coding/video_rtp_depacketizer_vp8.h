// VP8 depacketizer (RFC 7741). The payload descriptor is stripped; the
// first packet of a frame (S=1, PID=0) also carries the VP8 payload header,
// whose frame tag tells key frames apart and whose key-frame header holds
// the picture size (RFC 6386, section 9.1).
//
//        0 1 2 3 4 5 6 7
//       +-+-+-+-+-+-+-+-+
//       |X|R|N|S|R| PID | (REQUIRED)
//       +-+-+-+-+-+-+-+-+
//  X:   |I|L|T|K| RSV   | (OPTIONAL)
//       +-+-+-+-+-+-+-+-+
//  I:   |M| PictureID   | (OPTIONAL; M=1: 15 bits over two bytes)
//       +-+-+-+-+-+-+-+-+
//  L:   |   TL0PICIDX   | (OPTIONAL)
//       +-+-+-+-+-+-+-+-+
//  T/K: |TID|Y| KEYIDX  | (OPTIONAL)
//       +-+-+-+-+-+-+-+-+
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_VP8_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_VP8_H_

#include "modules/video_coding/codecs/vp8/include/vp8_globals.h"
#include "modules/video_coding/video_rtp_depacketizer.h"

namespace webrtc {

class VideoRtpDepacketizerVp8 : public VideoRtpDepacketizer {
 public:
  // Reads the payload descriptor; returns its length, 0 when malformed
  // (truncated, or no payload after it).
  static size_t ParseDescriptor(rtc::ArrayView<const uint8_t> payload, RTPVideoHeaderVP8* vp8,
                                bool* start_of_partition);

  bool Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
             std::vector<uint8_t>* bitstream) override;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_VP8_H_
