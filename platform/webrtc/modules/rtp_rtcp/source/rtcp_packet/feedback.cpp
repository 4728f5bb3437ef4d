/*
 * Reads and writes the sender and media SSRCs that open the body of a feedback message.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/feedback.h"

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool Feedback::ParseCommonFeedback(const CommonHeader& packet, uint8_t type, uint8_t fmt) {
  // The size check covers both reads below and lets callers subtract kCommonFeedbackLength from
  // the payload size.
  if (packet.type() != type || packet.fmt() != fmt || packet.payload_size_bytes() < kCommonFeedbackLength) {
    return false;
  }
  sender_ssrc_ = ReadBigEndian32(packet.payload());
  media_ssrc_ = ReadBigEndian32(packet.payload() + 4);
  return true;
}

// Does no bounds check, so the caller must have made sure of the space first.
void Feedback::CreateCommonFeedback(uint8_t* buffer, size_t* index) const {
  WriteBigEndian32(buffer + *index, sender_ssrc_);
  WriteBigEndian32(buffer + *index + 4, media_ssrc_);
  *index += kCommonFeedbackLength;
}

}  // namespace rtcp
}  // namespace webrtc
