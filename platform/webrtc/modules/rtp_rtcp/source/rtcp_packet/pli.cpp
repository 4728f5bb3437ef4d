/*
 * Writes a picture loss indication as the packet header plus the common feedback fields, once Fits
 * has accepted the room.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"

namespace webrtc {
namespace rtcp {

bool Pli::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (!Fits(*index, max_length)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, BlockLength(), buffer, index);
  CreateCommonFeedback(buffer, index);
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
