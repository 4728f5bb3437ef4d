// Receiver estimated maximum bitrate, application-layer feedback (payload-
// specific FMT 15) with the "REMB" identifier. Read only: this toolkit never
// sends it. The bitrate is mantissa * 2^exp bits per second.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  Unique identifier 'R' 'E' 'M' 'B'                            |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  Num SSRC     | BR Exp    |  BR Mantissa                      |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |   SSRC feedback                                               |
//   :  ...                                                          :
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REMB_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REMB_H_

#include <vector>

#include "modules/rtp_rtcp/source/rtcp_packet/feedback.h"

namespace webrtc {
namespace rtcp {

class Remb {
 public:
  static constexpr uint8_t kFeedbackMessageType = Psfb::kAfbMessageType;

  // Reads a REMB. False for another application-layer message (no "REMB"
  // identifier), a body shorter than the announced SSRC list, or a bitrate
  // that does not fit 64 bits.
  bool Parse(const CommonHeader& packet);

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint64_t bitrate_bps() const { return bitrate_bps_; }
  const std::vector<uint32_t>& ssrcs() const { return ssrcs_; }

 private:
  uint32_t sender_ssrc_ = 0;
  uint64_t bitrate_bps_ = 0;
  std::vector<uint32_t> ssrcs_;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REMB_H_
