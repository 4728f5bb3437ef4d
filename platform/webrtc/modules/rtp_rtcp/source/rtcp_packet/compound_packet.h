// Compound RTCP (RFC 3550, section 6.1): building several packets into one
// datagram, and walking a received datagram packet by packet with every
// length checked before anything is handed out. In compound mode a
// datagram must start with a sender or receiver report; in reduced-size
// mode (RFC 5506) any packet may come first or stand alone.
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPOUND_PACKET_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPOUND_PACKET_H_

#include <vector>

#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"
#include "modules/rtp_rtcp/source/rtcp_packet.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"

namespace webrtc {
namespace rtcp {

class CompoundPacket : public RtcpPacket {
 public:
  // Appends a packet to write after those already added. Not owned: it must
  // outlive this object's use.
  void Append(const RtcpPacket* packet) { packets_.push_back(packet); }

  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length) const override;

 private:
  std::vector<const RtcpPacket*> packets_;  // Not owned.
};

class CompoundPacketReader {
 public:
  // Checks the whole datagram: at least one packet, every packet header
  // valid with its length inside the datagram, nothing left over, and in
  // compound mode a report first. RtcpMode::kOff accepts nothing.
  CompoundPacketReader(const uint8_t* data, size_t size, RtcpMode mode);

  bool valid() const { return valid_; }
  // The next packet's header; false at the end or when not valid().
  bool Next(CommonHeader* header);

 private:
  const uint8_t* next_;
  const uint8_t* const end_;
  bool valid_;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPOUND_PACKET_H_
