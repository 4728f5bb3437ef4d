// webrtc::RtpPacketHistory: copies of the last sent RTP packets, kept so
// that a receiver's NACK (RFC 4585, section 6.2.1) can be answered with the
// very bytes sent before.
//
// The newest `capacity` packets are kept, each by its own size: their
// bytes lie back to back in one byte ring, and an index ring of `capacity`
// records says where. Both are made on the first Store (a sender that
// stores nothing holds nothing); the byte ring grows geometrically while the
// bytes of the newest `capacity` packets outgrow it; after that, storing a
// packet reuses the room of the packet it evicts and does not allocate.
//
// Packets are stored with consecutive sequence numbers (the sender numbers
// every packet it sends by one); a packet that does not follow the newest
// starts the history anew.
//
// Not thread-safe: the owner (RTPSender) guards it.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_HISTORY_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {

class RtpPacketHistory {
 public:
  static constexpr size_t kMaxCapacity = 1024;
  // No RTP packet in a UDP datagram is larger.
  static constexpr size_t kMaxPacketBytes = 0xFFFF;

  struct StoredPacket {
    int64_t last_resend_ms = -1;  // -1: never resent.
    uint32_t offset = 0;          // of its bytes in the byte ring
    uint16_t size = 0;
    // Offset of the transport-wide sequence number value; 0 without one.
    uint16_t transport_seq_offset = 0;
    uint16_t sequence_number = 0;
  };

  RtpPacketHistory() = default;
  RtpPacketHistory(const RtpPacketHistory&) = delete;
  RtpPacketHistory& operator=(const RtpPacketHistory&) = delete;

  // 0 stores nothing; larger than kMaxCapacity is cut to it. A new
  // capacity forgets the stored packets and frees their room.
  void SetCapacity(size_t capacity);
  size_t capacity() const { return capacity_; }

  // Copies `size` bytes of a packet just sent with `sequence_number`. An
  // empty packet, or one over kMaxPacketBytes, is not stored.
  void Store(uint16_t sequence_number, const uint8_t* packet, size_t size, size_t transport_seq_offset);

  // The stored packet with `sequence_number` when it is among the newest
  // `capacity` stored; nullptr otherwise. Valid until the next Store or
  // SetCapacity.
  StoredPacket* Find(uint16_t sequence_number);
  // The bytes of `packet`, which Find returned; valid as long as it is.
  uint8_t* Data(const StoredPacket& packet) { return &bytes_[packet.offset]; }

  // Packets stored, and the bytes that the byte ring holds for them.
  size_t size() const { return count_; }
  size_t storage_bytes() const { return bytes_size_; }

 private:
  const StoredPacket& Oldest() const { return index_[first_]; }
  void EvictOldest();
  // Where `size` more bytes go in the byte ring; false when they fit nowhere.
  bool FindRoom(size_t size, size_t* offset) const;
  // Moves the stored packets, oldest first, into a larger byte ring with
  // room for `size` more bytes.
  void Grow(size_t size);

  size_t capacity_ = 0;
  // Index ring: `capacity_` records once used; `count_` of them stored,
  // from `first_` (the oldest) on.
  std::vector<StoredPacket> index_;
  size_t first_ = 0;
  size_t count_ = 0;
  uint16_t newest_ = 0;  // sequence number of the newest stored packet
  // Byte ring: the packets' bytes in storing order; the next one goes at
  // `write_` or, when it does not fit above, at the start.
  std::unique_ptr<uint8_t[]> bytes_;
  size_t bytes_size_ = 0;
  size_t write_ = 0;
  size_t stored_bytes_ = 0;  // sum of the stored packets' sizes
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_HISTORY_H_
