#include "modules/video_coding/packet_buffer.h"

#include <algorithm>
#include <utility>

#include "rtc_base/checks.h"

namespace webrtc {

bool PacketBuffer::Insert(Packet* packet) {
  Packet& slot = slots_[Index(packet->seq)];
  if (slot.seq == packet->seq) return false;
  RTC_DCHECK_EQ(slot.seq, -1);  // the caller keeps packets within one span
  slot.seq = packet->seq;
  slot.timestamp = packet->timestamp;
  slot.payload_type = packet->payload_type;
  slot.codec = packet->codec;
  slot.marker = packet->marker;
  slot.filler = packet->filler;
  slot.info = packet->info;
  std::swap(slot.bitstream, packet->bitstream);
  bytes_ += slot.bitstream.size();
  lowest_ = count_ == 0 ? packet->seq : std::min(lowest_, packet->seq);
  ++count_;
  return true;
}

void PacketBuffer::ClearUpTo(int64_t seq) {
  if (count_ == 0 || seq < lowest_) return;
  // At most one ring's span of numbers can be stored.
  const int64_t end = std::min(seq, lowest_ + static_cast<int64_t>(kSize) - 1);
  for (int64_t s = lowest_; s <= end && count_ > 0; ++s) {
    Packet& slot = slots_[Index(s)];
    if (slot.seq == s) {
      slot.seq = -1;
      bytes_ -= slot.bitstream.size();
      slot.bitstream.clear();
      --count_;
    }
  }
  lowest_ = seq + 1;
}

void PacketBuffer::Clear() {
  for (Packet& slot : slots_) {
    slot.seq = -1;
    slot.bitstream.clear();
  }
  count_ = 0;
  bytes_ = 0;
}

}  // namespace webrtc
