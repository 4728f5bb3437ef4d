/*
 * Converts between a flat list of lost sequence numbers and the packed entries sent on the wire.
 * Parse unpacks entries into the list and SetPacketIds packs a list into entries; both fill
 * packed_ and packet_ids_ together, so the two views stay in step. BlockLength and Create work
 * from packed_ alone.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/nack.h"

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool Nack::Parse(const CommonHeader& packet) {
  if (!ParseCommonFeedback(packet, kPacketType, kFeedbackMessageType)) {
    return false;
  }
  const size_t fci_size = packet.payload_size_bytes() - kCommonFeedbackLength;
  if (fci_size < kNackItemLength || fci_size % kNackItemLength != 0) {
    return false;
  }
  const uint8_t* fci = packet.payload() + kCommonFeedbackLength;
  packed_.resize(fci_size / kNackItemLength);
  packet_ids_.clear();
  for (size_t i = 0; i < packed_.size(); ++i) {
    packed_[i].first_pid = ReadBigEndian16(fci + i * kNackItemLength);
    packed_[i].bitmask = ReadBigEndian16(fci + i * kNackItemLength + 2);
    packet_ids_.push_back(packed_[i].first_pid);
    for (int bit = 0; bit < 16; ++bit) {
      if (packed_[i].bitmask & (1 << bit)) {
        // The cast wraps past 65535: PID 65535 with bit 0 set yields id 0.
        packet_ids_.push_back(static_cast<uint16_t>(packed_[i].first_pid + bit + 1));
      }
    }
  }
  return true;
}

void Nack::SetPacketIds(const uint16_t* nack_list, size_t length) {
  packet_ids_.assign(nack_list, nack_list + length);
  packed_.clear();
  size_t i = 0;
  while (i < length) {
    PackedNack item{nack_list[i++], 0};
    // Fold the following ids that lie 1 to 16 after the PID.
    while (i < length) {
      // Taken modulo 65536, so runs may cross the wrap, while a repeated id gives 65535 and opens
      // a new entry. For 10, 11, 26, 27 the shifts are 0, 15 and 16: PID 10 gets mask 0x8001 and
      // 27 starts the next entry.
      uint16_t shift = static_cast<uint16_t>(nack_list[i] - item.first_pid - 1);
      if (shift > 15) break;
      item.bitmask |= static_cast<uint16_t>(1 << shift);
      ++i;
    }
    packed_.push_back(item);
  }
}

size_t Nack::BlockLength() const { return kHeaderLength + kCommonFeedbackLength + packed_.size() * kNackItemLength; }

bool Nack::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (packed_.empty() || !Fits(*index, max_length)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, BlockLength(), buffer, index);
  CreateCommonFeedback(buffer, index);
  for (const PackedNack& item : packed_) {
    WriteBigEndian16(buffer + *index, item.first_pid);
    WriteBigEndian16(buffer + *index + 2, item.bitmask);
    *index += kNackItemLength;
  }
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
