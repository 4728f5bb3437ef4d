// Picture loss indication, payload-specific feedback FMT 1 (RFC 4585,
// section 6.3.1): the common feedback header without FCI.
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PLI_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PLI_H_

#include "modules/rtp_rtcp/source/rtcp_packet/feedback.h"

namespace webrtc {
namespace rtcp {

class Pli : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 1;

  // Reads a PLI; false for another type or format or a short body.
  bool Parse(const CommonHeader& packet) { return ParseCommonFeedback(packet, kPacketType, kFeedbackMessageType); }

  size_t BlockLength() const override { return kHeaderLength + kCommonFeedbackLength; }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length) const override;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PLI_H_
