// Generic NACK, transport-layer feedback FMT 1 (RFC 4585, section 6.2.1).
// Each FCI entry names a lost packet (PID) and a bitmask of the 16 packets
// after it (BLP; bit i set: PID + i + 1 lost as well).
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |            PID                |             BLP               |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_H_

#include <vector>

#include "modules/rtp_rtcp/source/rtcp_packet/feedback.h"

namespace webrtc {
namespace rtcp {

class Nack : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 1;

  // Reads a generic NACK; false without at least one whole FCI entry.
  // A body that is not a whole number of entries is refused.
  bool Parse(const CommonHeader& packet);

  // The lost sequence numbers, in the order to report them. Runs of numbers
  // within 16 after an entry's PID share that entry.
  void SetPacketIds(const uint16_t* nack_list, size_t length);
  void SetPacketIds(const std::vector<uint16_t>& nack_list) { SetPacketIds(nack_list.data(), nack_list.size()); }
  const std::vector<uint16_t>& packet_ids() const { return packet_ids_; }

  size_t BlockLength() const override;
  // False also for an empty list (a NACK needs one entry).
  bool Create(uint8_t* buffer, size_t* index, size_t max_length) const override;

 private:
  static constexpr size_t kNackItemLength = 4;
  struct PackedNack {
    uint16_t first_pid;
    uint16_t bitmask;
  };

  std::vector<PackedNack> packed_;
  std::vector<uint16_t> packet_ids_;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_H_
