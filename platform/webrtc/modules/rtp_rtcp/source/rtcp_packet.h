// Base of the RTCP packet builders (RFC 3550, section 6). Each packet knows
// its size on the wire and writes itself into a caller's buffer.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P| RC/FMT  |      PT       |     length (words - 1)        |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {
namespace rtcp {

class RtcpPacket {
 public:
  static constexpr size_t kHeaderLength = 4;
  // The 16-bit length field counts 32-bit words minus one.
  static constexpr size_t kMaxBlockLength = 4 * (0xFFFF + 1);

  virtual ~RtcpPacket() = default;

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  uint32_t sender_ssrc() const { return sender_ssrc_; }

  // Bytes on the wire, header included; a multiple of 4.
  virtual size_t BlockLength() const = 0;

  // Writes the packet at buffer[*index] and advances *index past it. False,
  // writing nothing, when the packet does not fit before `max_length` or its
  // fields cannot be encoded.
  virtual bool Create(uint8_t* buffer, size_t* index, size_t max_length) const = 0;

  // The packet in a new buffer (for tests and one-off messages); empty when
  // Create fails.
  std::vector<uint8_t> Build() const;

 protected:
  // Writes the common header for a packet of `block_length` bytes.
  static void CreateHeader(size_t count_or_format, uint8_t packet_type, size_t block_length, uint8_t* buffer,
                           size_t* index);
  bool Fits(size_t index, size_t max_length) const {
    size_t length = BlockLength();
    return length <= kMaxBlockLength && index <= max_length && length <= max_length - index;
  }

  uint32_t sender_ssrc_ = 0;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_H_
