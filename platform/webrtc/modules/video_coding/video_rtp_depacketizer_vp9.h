// VP9 depacketizer (RTP payload format for VP9, RFC 9628): flexible and
// non-flexible payload descriptors with the scalability structure. The
// descriptor is stripped; the rest of the payload is the VP9 bitstream.
//
//        0 1 2 3 4 5 6 7
//       +-+-+-+-+-+-+-+-+
//       |I|P|L|F|B|E|V|Z| (REQUIRED)
//       +-+-+-+-+-+-+-+-+
//  I:   |M| PICTURE ID  | (M=1: 15 bits over two bytes)
//       +-+-+-+-+-+-+-+-+
//  L:   |  TID|U| SID |D| layer indices
//       +-+-+-+-+-+-+-+-+
//       |   TL0PICIDX   | (non-flexible mode only)
//       +-+-+-+-+-+-+-+-+
//  P,F: | P_DIFF      |N| (flexible mode, up to 3; N: another follows)
//       +-+-+-+-+-+-+-+-+
//  V:   | SS ...        | scalability structure:
//
//       | N_S |Y|G|-|-|-|   N_S + 1 spatial layers
//  Y:   | WIDTH (16) | HEIGHT (16) |   per spatial layer
//  G:   |      N_G      |   then N_G times:
//       |  TID|U| R |-|-|   and R P_DIFF bytes
//
// A picture starts with B on spatial layer 0 (so the codec marks every
// start); its key picture is the one not inter-predicted on layer 0. The
// size comes from the scalability structure (its highest layer) or else
// from a key frame's uncompressed header (VP9 bitstream format, section 6.2).
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_VP9_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_VP9_H_

#include "modules/video_coding/codecs/vp9/include/vp9_globals.h"
#include "modules/video_coding/video_rtp_depacketizer.h"

namespace webrtc {

class VideoRtpDepacketizerVp9 : public VideoRtpDepacketizer {
 public:
  // What the descriptor says, beyond the shared header fields.
  struct Descriptor {
    RTPVideoHeaderVP9 vp9;
    bool beginning_of_layer_frame = false;  // B
    uint16_t ss_width = 0;                  // highest spatial layer of the SS; 0 without
    uint16_t ss_height = 0;
  };

  // Reads the payload descriptor; returns its length, 0 when malformed
  // (truncated, reserved values, or no payload after it).
  static size_t ParseDescriptor(rtc::ArrayView<const uint8_t> payload, Descriptor* descriptor);
  // The frame size of a key frame's uncompressed header; false for any
  // other frame or a header cut short.
  static bool ParseKeyFrameSize(rtc::ArrayView<const uint8_t> frame, uint16_t* width, uint16_t* height);

  bool Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
             std::vector<uint8_t>* bitstream) override;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_VP9_H_
