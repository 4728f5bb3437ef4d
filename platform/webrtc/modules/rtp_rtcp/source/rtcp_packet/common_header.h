// The header of one RTCP packet inside a compound datagram (RFC 3550,
// section 6.4.1 layout; padding per section 6.4.1 "P").
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMMON_HEADER_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMMON_HEADER_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {
namespace rtcp {

class CommonHeader {
 public:
  static constexpr size_t kHeaderSizeBytes = 4;

  // Reads the packet at the front of `buffer`. False when fewer than 4
  // bytes remain, the version is not 2, the announced length runs past
  // `size_bytes`, or the padding count is 0 or larger than the body.
  bool Parse(const uint8_t* buffer, size_t size_bytes);

  uint8_t type() const { return packet_type_; }
  // The five bits after P: the report count, or the feedback format.
  uint8_t count() const { return count_or_format_; }
  uint8_t fmt() const { return count_or_format_; }
  // The body after the 4-byte header, padding excluded.
  const uint8_t* payload() const { return payload_; }
  size_t payload_size_bytes() const { return payload_size_; }
  size_t padding_size() const { return padding_size_; }
  // Bytes from this header to the next packet.
  size_t packet_size() const { return kHeaderSizeBytes + payload_size_ + padding_size_; }
  const uint8_t* NextPacket() const { return payload_ + payload_size_ + padding_size_; }

 private:
  uint8_t packet_type_ = 0;
  uint8_t count_or_format_ = 0;
  const uint8_t* payload_ = nullptr;
  size_t payload_size_ = 0;
  size_t padding_size_ = 0;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMMON_HEADER_H_
