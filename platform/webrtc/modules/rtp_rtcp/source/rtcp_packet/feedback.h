// The common part of RTCP feedback messages (RFC 4585, section 6.1):
// transport-layer feedback (RTPFB, packet type 205) and payload-specific
// feedback (PSFB, packet type 206).
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P|   FMT   |       PT      |          length               |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                  SSRC of packet sender                        |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                  SSRC of media source                         |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   :            Feedback Control Information (FCI)                 :
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_H_

#include "modules/rtp_rtcp/source/rtcp_packet.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"

namespace webrtc {
namespace rtcp {

class Feedback : public RtcpPacket {
 public:
  static constexpr size_t kCommonFeedbackLength = 8;

  void SetMediaSsrc(uint32_t ssrc) { media_ssrc_ = ssrc; }
  uint32_t media_ssrc() const { return media_ssrc_; }

 protected:
  // True, reading both SSRCs, when `packet` has type `type`, format `fmt`
  // and a body of at least the two SSRCs.
  bool ParseCommonFeedback(const CommonHeader& packet, uint8_t type, uint8_t fmt);
  // Writes the two SSRCs at buffer[*index] and advances past them.
  void CreateCommonFeedback(uint8_t* buffer, size_t* index) const;

  uint32_t media_ssrc_ = 0;
};

// Transport-layer feedback.
class Rtpfb : public Feedback {
 public:
  static constexpr uint8_t kPacketType = 205;
};

// Payload-specific feedback.
class Psfb : public Feedback {
 public:
  static constexpr uint8_t kPacketType = 206;
  // Application-layer feedback (RFC 4585, section 6.4), REMB among them.
  static constexpr uint8_t kAfbMessageType = 15;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_H_
