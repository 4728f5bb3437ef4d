// webrtc::RtpPacketizerVp9: VP9 RTP payloads in non-flexible mode with the
// one-byte payload descriptor: no picture id (I = 0), no layer indices
// (L = 0), no scalability structure (V = 0). B marks the first packet of
// the picture, E the last; P is set for an inter-predicted picture.
//
//    0 1 2 3 4 5 6 7
//   +-+-+-+-+-+-+-+-+
//   |I|P|L|F|B|E|V|Z|   payload descriptor
//   +-+-+-+-+-+-+-+-+
//   |   VP9 payload ...
//
// Not thread-safe.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_VP9_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_VP9_H_

#include "modules/rtp_rtcp/source/rtp_format.h"
#include "modules/video_coding/codecs/vp9/include/vp9_globals.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class RtpPacketizerVp9 : public RtpPacketizer {
 public:
  static constexpr size_t kDescriptorSize = 1;

  // Starts a picture. `payload` (not owned) stays valid until the last
  // NextPacket. False, with nothing to send, for an empty payload or limits
  // without room for a byte of it.
  bool Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits, const RTPVideoHeaderVP9& header);

  size_t NumPackets() const override { return count_ - next_; }
  size_t NextPacket(uint8_t* out) override;

 private:
  rtc::ArrayView<const uint8_t> payload_;  // Not owned.
  uint8_t descriptor_ = 0;                 // Without B and E.
  size_t count_ = 0;
  size_t next_ = 0;
  size_t offset_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_VP9_H_
