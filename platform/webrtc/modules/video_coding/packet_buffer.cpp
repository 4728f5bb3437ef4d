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
  slot.bitstream.swap(packet->bitstream);  // the slot's buffer was released: none
  if (!spare_.empty()) {
    packet->bitstream.swap(spare_.back());
    spare_.pop_back();
  }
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
    if (slot.seq == s) Release(&slot);
  }
  lowest_ = seq + 1;
}

void PacketBuffer::Clear() {
  for (Packet& slot : slots_) {
    if (slot.seq != -1) Release(&slot);
  }
}

void PacketBuffer::Release(Packet* slot) {
  slot->seq = -1;
  bytes_ -= slot->bitstream.size();
  --count_;
  if (spare_.size() < kMaxSpareBuffers && slot->bitstream.capacity() > 0) {
    slot->bitstream.clear();  // the spare goes back empty, its capacity kept
    spare_.push_back(std::move(slot->bitstream));
  } else {
    std::vector<uint8_t>().swap(slot->bitstream);
  }
}

}  // namespace webrtc
