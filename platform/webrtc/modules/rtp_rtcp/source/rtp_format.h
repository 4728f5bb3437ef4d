// webrtc::RtpPacketizer: splits one encoded frame into RTP payloads of at
// most a given size. A packetizer object is reset for each frame and reused,
// so that packetizing does not allocate in steady state.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

struct PayloadSizeLimits {
  size_t max_payload_len = 1200;
};

class RtpPacketizer {
 public:
  virtual ~RtpPacketizer() = default;

  // Packets still to take for the current frame.
  virtual size_t NumPackets() const = 0;
  // Writes the next payload at `out`, which has room for the limit's
  // max_payload_len bytes, and returns its size; 0 when none is left.
  virtual size_t NextPacket(uint8_t* out) = 0;

  // Sizes of `count` packets that carry `total` bytes, none over
  // `capacity`, as equal as possible (the first ones one byte larger):
  // no tiny last packet. `capacity` > 0.
  static size_t NumPacketsFor(size_t total, size_t capacity) { return (total + capacity - 1) / capacity; }
  static size_t SizeOfPacket(size_t index, size_t total, size_t count) {
    return total / count + (index < total % count ? 1 : 0);
  }
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H_
