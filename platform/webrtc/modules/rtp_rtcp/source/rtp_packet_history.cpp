#include "modules/rtp_rtcp/source/rtp_packet_history.h"

namespace webrtc {
namespace {

constexpr size_t kSlotReserve = 1500;  // An RTP packet record's size.

}  // namespace

void RtpPacketHistory::SetCapacity(size_t capacity) {
  capacity_ = capacity > kRingSize ? kRingSize : capacity;
  if (capacity_ > 0 && ring_.empty()) ring_.resize(kRingSize);
  if (capacity_ == 0) {
    ring_.clear();
    any_stored_ = false;
  }
}

void RtpPacketHistory::Store(uint16_t sequence_number, const uint8_t* packet,
                             size_t size, size_t transport_seq_offset) {
  if (capacity_ == 0) return;
  StoredPacket& slot = ring_[sequence_number & (kRingSize - 1)];
  if (slot.bytes.capacity() < size) {
    slot.bytes.reserve(size > kSlotReserve ? size : kSlotReserve);
  }
  slot.bytes.assign(packet, packet + size);
  slot.transport_seq_offset = transport_seq_offset;
  slot.sequence_number = sequence_number;
  slot.used = true;
  slot.last_resend_ms = -1;
  newest_ = sequence_number;
  any_stored_ = true;
}

RtpPacketHistory::StoredPacket* RtpPacketHistory::Find(
    uint16_t sequence_number) {
  if (capacity_ == 0 || !any_stored_) return nullptr;
  // Age in packets, wrap-aware: 0 is the newest.
  uint16_t age = static_cast<uint16_t>(newest_ - sequence_number);
  if (age >= capacity_) return nullptr;
  StoredPacket& slot = ring_[sequence_number & (kRingSize - 1)];
  if (!slot.used || slot.sequence_number != sequence_number) return nullptr;
  return &slot;
}

}  // namespace webrtc
