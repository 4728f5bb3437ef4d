/*
 * Decodes a bitrate estimate and the SSRCs it applies to. Parse makes its checks before it stores
 * a field, so a refused packet leaves the earlier values in place.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/remb.h"

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool Remb::Parse(const CommonHeader& packet) {
  constexpr uint32_t kUniqueIdentifier = 0x52454D42;  // 'R' 'E' 'M' 'B'.
  constexpr size_t kRembBaseLength = 16;              // Two SSRCs, identifier, rate.
  if (packet.type() != Psfb::kPacketType || packet.fmt() != kFeedbackMessageType ||
      packet.payload_size_bytes() < kRembBaseLength) {
    return false;
  }
  const uint8_t* p = packet.payload();
  if (ReadBigEndian32(p + 8) != kUniqueIdentifier) return false;
  const size_t ssrc_count = p[12];
  if (packet.payload_size_bytes() < kRembBaseLength + 4 * ssrc_count) {
    return false;
  }
  // Byte 13 holds the six exponent bits and the top two of the 18 mantissa bits. Mantissa 250000
  // with exponent 2 gives 1000000.
  const uint8_t exponent = p[13] >> 2;
  const uint64_t mantissa = ReadBigEndian24(p + 13) & 0x3FFFF;
  const uint64_t bitrate = mantissa << exponent;
  // Shifting back reveals bits pushed out of the 64-bit result.
  if ((bitrate >> exponent) != mantissa) return false;

  sender_ssrc_ = ReadBigEndian32(p);
  bitrate_bps_ = bitrate;
  ssrcs_.resize(ssrc_count);
  for (size_t i = 0; i < ssrc_count; ++i) {
    ssrcs_[i] = ReadBigEndian32(p + kRembBaseLength + 4 * i);
  }
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
