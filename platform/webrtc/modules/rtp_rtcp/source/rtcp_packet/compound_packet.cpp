/*
 * Writes several packets back to back, and reads a received datagram in two passes: the
 * constructor validates every header, then Next hands them out one at a time.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"

#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"

namespace webrtc {
namespace rtcp {

size_t CompoundPacket::BlockLength() const {
  size_t length = 0;
  for (const RtcpPacket* packet : packets_) length += packet->BlockLength();
  return length;
}

bool CompoundPacket::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (*index > max_length || BlockLength() > max_length - *index) return false;
  // Works on a copy so that *index moves only once every packet has been written.
  size_t pos = *index;
  for (const RtcpPacket* packet : packets_) {
    if (!packet->Create(buffer, &pos, max_length)) return false;
  }
  *index = pos;
  return true;
}

CompoundPacketReader::CompoundPacketReader(const uint8_t* data, size_t size, RtcpMode mode)
    : next_(data), end_(data + size), valid_(false) {
  if (data == nullptr || size == 0 || mode == RtcpMode::kOff) return;
  CommonHeader header;
  const uint8_t* pos = data;
  bool first = true;
  while (pos < end_) {
    if (!header.Parse(pos, end_ - pos)) return;
    // Only the first packet's type matters, and only in compound mode.
    if (first && mode == RtcpMode::kCompound && header.type() != SenderReport::kPacketType &&
        header.type() != ReceiverReport::kPacketType) {
      return;
    }
    first = false;
    pos = header.NextPacket();
  }
  // Reached only when the last packet ends exactly at end_; a leftover tail fails header.Parse or
  // is walked as another packet.
  valid_ = true;
}

bool CompoundPacketReader::Next(CommonHeader* header) {
  if (!valid_ || next_ >= end_) return false;
  // The bytes must still be there and unchanged since construction, because the result is not
  // checked again.
  header->Parse(next_, end_ - next_);  // Checked in the constructor.
  next_ = header->NextPacket();
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
