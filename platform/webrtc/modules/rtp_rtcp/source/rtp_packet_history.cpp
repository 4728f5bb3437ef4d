#include "modules/rtp_rtcp/source/rtp_packet_history.h"

#include <algorithm>
#include <cstring>

namespace webrtc {
namespace {

// The byte ring starts at this size and grows by a sixteenth at least: it
// settles a few percent above what the packets need, after some dozen
// moves while the history first fills.
constexpr size_t kMinRingBytes = 16 * 1024;
constexpr size_t kGrowthDivisor = 16;
constexpr size_t kRingAlignment = 4096;

}  // namespace

void RtpPacketHistory::SetCapacity(size_t capacity) {
  capacity = std::min(capacity, kMaxCapacity);
  if (capacity == capacity_) return;
  capacity_ = capacity;
  index_ = std::vector<StoredPacket>();
  bytes_.reset();
  bytes_size_ = 0;
  first_ = count_ = write_ = stored_bytes_ = 0;
}

void RtpPacketHistory::Store(uint16_t sequence_number, const uint8_t* packet, size_t size,
                             size_t transport_seq_offset) {
  if (capacity_ == 0 || size == 0 || size > kMaxPacketBytes) return;
  if (index_.empty()) index_.resize(capacity_);
  if (count_ > 0 && sequence_number != static_cast<uint16_t>(newest_ + 1)) {
    first_ = count_ = write_ = stored_bytes_ = 0;
  }
  if (count_ == capacity_) EvictOldest();
  size_t offset = 0;
  if (!FindRoom(size, &offset)) {
    Grow(size);
    offset = write_;
  }
  std::memcpy(&bytes_[offset], packet, size);
  write_ = offset + size;
  stored_bytes_ += size;

  StoredPacket& stored = index_[(first_ + count_) % capacity_];
  stored.last_resend_ms = -1;
  stored.offset = static_cast<uint32_t>(offset);
  stored.size = static_cast<uint16_t>(size);
  stored.transport_seq_offset = static_cast<uint16_t>(transport_seq_offset);
  stored.sequence_number = sequence_number;
  ++count_;
  newest_ = sequence_number;
}

RtpPacketHistory::StoredPacket* RtpPacketHistory::Find(uint16_t sequence_number) {
  // Age in packets, wrap-aware: 0 is the newest.
  const uint16_t age = static_cast<uint16_t>(newest_ - sequence_number);
  if (age >= count_) return nullptr;
  return &index_[(first_ + count_ - 1 - age) % capacity_];
}

void RtpPacketHistory::EvictOldest() {
  stored_bytes_ -= Oldest().size;
  first_ = (first_ + 1) % capacity_;
  --count_;
}

bool RtpPacketHistory::FindRoom(size_t size, size_t* offset) const {
  if (count_ == 0) {
    *offset = 0;
    return size <= bytes_size_;
  }
  const size_t head = Oldest().offset;
  if (head < write_) {
    // Stored bytes lie in [head, write_): room above them, else below.
    if (write_ + size <= bytes_size_) {
      *offset = write_;
      return true;
    }
    *offset = 0;
    return size <= head;
  }
  // Wrapped: the newest lie below the oldest, room is in between.
  *offset = write_;
  return write_ + size <= head;
}

void RtpPacketHistory::Grow(size_t size) {
  size_t new_size = std::max({kMinRingBytes, stored_bytes_ + size, bytes_size_ + bytes_size_ / kGrowthDivisor});
  new_size = (new_size + kRingAlignment - 1) / kRingAlignment * kRingAlignment;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[new_size]);
  size_t write = 0;
  for (size_t i = 0; i < count_; ++i) {
    StoredPacket& stored = index_[(first_ + i) % capacity_];
    std::memcpy(&bytes[write], &bytes_[stored.offset], stored.size);
    stored.offset = static_cast<uint32_t>(write);
    write += stored.size;
  }
  bytes_ = std::move(bytes);
  bytes_size_ = new_size;
  write_ = write;
}

}  // namespace webrtc
