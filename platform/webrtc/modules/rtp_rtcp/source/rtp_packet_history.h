// webrtc::RtpPacketHistory: copies of the last sent RTP packets, kept so
// that a receiver's NACK (RFC 4585, section 6.2.1) can be answered with the
// very bytes sent before.
//
// A ring of kRingSize slots indexed by `sequence number & (kRingSize - 1)`;
// of those, only the newest `capacity` packets count as stored. Each slot's
// buffer is allocated on first use and reused after: storing a packet does
// not allocate in steady state.
//
// Not thread-safe: the owner (RTPSender) guards it.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_HISTORY_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

class RtpPacketHistory {
 public:
  static constexpr size_t kRingSize = 1024;  // Power of two, > any capacity.

  struct StoredPacket {
    std::vector<uint8_t> bytes;  // The packet as sent (copy).
    // Offset of the transport-wide sequence number value; 0 without one.
    size_t transport_seq_offset = 0;
    uint16_t sequence_number = 0;
    bool used = false;
    int64_t last_resend_ms = -1;  // -1: never resent.
  };

  // 0 stores nothing; larger than kRingSize is cut to it.
  void SetCapacity(size_t capacity);
  size_t capacity() const { return capacity_; }

  // Copies `size` bytes of a packet just sent with `sequence_number`.
  void Store(uint16_t sequence_number, const uint8_t* packet, size_t size,
             size_t transport_seq_offset);

  // The stored packet with `sequence_number` when it is among the newest
  // `capacity` stored; nullptr otherwise.
  StoredPacket* Find(uint16_t sequence_number);

 private:
  std::vector<StoredPacket> ring_;  // kRingSize slots once enabled.
  size_t capacity_ = 0;
  bool any_stored_ = false;
  uint16_t newest_ = 0;  // Sequence number of the newest stored packet.
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_HISTORY_H_
