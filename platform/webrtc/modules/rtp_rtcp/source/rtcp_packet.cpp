/*
 * Shared code of the RTCP builders: Build sizes a buffer with BlockLength and fills it through the
 * subclass's Create.
 */
#include "modules/rtp_rtcp/source/rtcp_packet.h"

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

std::vector<uint8_t> RtcpPacket::Build() const {
  std::vector<uint8_t> packet(BlockLength());
  size_t index = 0;
  if (!Create(packet.data(), &index, packet.size())) packet.clear();
  return packet;
}

void RtcpPacket::CreateHeader(size_t count_or_format, uint8_t packet_type, size_t block_length, uint8_t* buffer,
                              size_t* index) {
  constexpr uint8_t kVersionBits = 2 << 6;
  // The count is not masked: a value above 31 would spill into the padding and version bits.
  buffer[*index] = static_cast<uint8_t>(kVersionBits | count_or_format);
  buffer[*index + 1] = packet_type;
  // A 12-byte packet is 3 words and stores 2.
  WriteBigEndian16(&buffer[*index + 2], static_cast<uint16_t>(block_length / 4 - 1));
  *index += kHeaderLength;
}

}  // namespace rtcp
}  // namespace webrtc
