// webrtc::RtpPacketizerVp8: VP8 RTP payloads (RFC 7741, section 4.2) with
// the one-byte payload descriptor; no extension fields (X = 0), so no
// picture id. S is set on the first packet of the frame only, N when the
// frame is not a reference, PID is the header's partition id.
//
//    0 1 2 3 4 5 6 7
//   +-+-+-+-+-+-+-+-+
//   |X|R|N|S|R| PID |   payload descriptor
//   +-+-+-+-+-+-+-+-+
//   |   VP8 payload ...
//
// Not thread-safe.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_VP8_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_VP8_H_

#include "modules/rtp_rtcp/source/rtp_format.h"
#include "modules/video_coding/codecs/vp8/include/vp8_globals.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class RtpPacketizerVp8 : public RtpPacketizer {
 public:
  static constexpr size_t kDescriptorSize = 1;

  // Starts a frame. `payload` (not owned) stays valid until the last
  // NextPacket. False, with nothing to send, for an empty payload or
  // limits without room for a byte of it.
  bool Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits, const RTPVideoHeaderVP8& header);

  size_t NumPackets() const override { return count_ - next_; }
  size_t NextPacket(uint8_t* out) override;

 private:
  rtc::ArrayView<const uint8_t> payload_;  // Not owned.
  uint8_t descriptor_ = 0;                 // Without S.
  size_t count_ = 0;
  size_t next_ = 0;
  size_t offset_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_VP8_H_
