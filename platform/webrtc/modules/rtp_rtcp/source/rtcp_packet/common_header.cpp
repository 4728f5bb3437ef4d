/*
 * Validates one RTCP header and records where its body lies. The payload pointer refers to the
 * caller's buffer, which must outlive its use.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool CommonHeader::Parse(const uint8_t* buffer, size_t size_bytes) {
  constexpr uint8_t kVersion = 2;
  constexpr uint8_t kPaddingBit = 0x20;
  constexpr uint8_t kCountMask = 0x1F;
  if (buffer == nullptr || size_bytes < kHeaderSizeBytes || (buffer[0] >> 6) != kVersion) {
    return false;
  }
  // The length field leaves out the header word, so a value of 2 means 8 body bytes.
  size_t body_size = 4 * size_t{ReadBigEndian16(buffer + 2)};
  if (body_size > size_bytes - kHeaderSizeBytes) return false;
  size_t padding = 0;
  if (buffer[0] & kPaddingBit) {
    // The last body byte holds the padding count, which includes that byte itself.
    padding = body_size > 0 ? buffer[kHeaderSizeBytes + body_size - 1] : 0;
    if (padding == 0 || padding > body_size) return false;
  }
  packet_type_ = buffer[1];
  count_or_format_ = buffer[0] & kCountMask;
  payload_ = buffer + kHeaderSizeBytes;
  payload_size_ = body_size - padding;
  padding_size_ = padding;
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
