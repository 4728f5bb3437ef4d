/*
 * Walks the RED header list, adding up the redundant block lengths, then skips that many bytes to
 * reach the primary data.
 */
#include "modules/rtp_rtcp/source/red_payload_parser.h"

namespace webrtc {
namespace {

constexpr uint8_t kFollowBit = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr size_t kRedundantHeaderSize = 4;
constexpr size_t kPrimaryHeaderSize = 1;

}  // namespace

bool ParseRedPrimaryBlock(rtc::ArrayView<const uint8_t> red_payload, RedPrimaryBlock* primary) {
  const uint8_t* data = red_payload.data();
  const size_t size = red_payload.size();
  size_t offset = 0;
  size_t redundant_bytes = 0;
  while (true) {
    if (offset >= size) return false;
    if ((data[offset] & kFollowBit) == 0) break;
    // A header with F set is read up to its fourth byte, so all four must be present.
    if (size - offset < kRedundantHeaderSize) return false;
    // 10-bit block length in the low bits of the header's last two bytes.
    redundant_bytes += ((data[offset + 2] & 0x03) << 8) | data[offset + 3];
    offset += kRedundantHeaderSize;
  }
  primary->payload_type = data[offset] & kPayloadTypeMask;
  offset += kPrimaryHeaderSize;
  // offset is at most size here, so the subtraction cannot wrap. Equality is accepted and leaves
  // an empty primary block.
  if (redundant_bytes > size - offset) return false;
  offset += redundant_bytes;
  primary->data = rtc::ArrayView<const uint8_t>(data + offset, size - offset);
  return true;
}

}  // namespace webrtc
