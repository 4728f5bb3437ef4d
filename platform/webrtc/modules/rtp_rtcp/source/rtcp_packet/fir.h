// Full intra request, payload-specific feedback FMT 4 (RFC 5104, section
// 4.3.1). The media SSRC of the common header is 0; each FCI entry names
// the sender asked for a key frame and a command sequence number.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                              SSRC                             |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   | Seq nr.       |    Reserved (0)                               |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FIR_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FIR_H_

#include <vector>

#include "modules/rtp_rtcp/source/rtcp_packet/feedback.h"

namespace webrtc {
namespace rtcp {

class Fir : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 4;
  struct Request {
    uint32_t ssrc;
    uint8_t seq_nr;
  };

  // Reads a FIR; false without at least one whole FCI entry or with a body
  // that is not a whole number of entries.
  bool Parse(const CommonHeader& packet);

  void AddRequestTo(uint32_t ssrc, uint8_t seq_num) { items_.push_back({ssrc, seq_num}); }
  const std::vector<Request>& requests() const { return items_; }

  size_t BlockLength() const override;
  // False also without requests.
  bool Create(uint8_t* buffer, size_t* index, size_t max_length) const override;

 private:
  static constexpr size_t kFciLength = 8;

  std::vector<Request> items_;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FIR_H_
