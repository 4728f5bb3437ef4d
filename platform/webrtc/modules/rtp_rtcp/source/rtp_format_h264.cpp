#include "modules/rtp_rtcp/source/rtp_format_h264.h"

#include <cstring>

namespace webrtc {
namespace {

constexpr uint8_t kFuAType = 28;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kForbiddenAndNriMask = 0xE0;
constexpr uint8_t kStartBit = 0x80;
constexpr uint8_t kEndBit = 0x40;

}  // namespace

bool RtpPacketizerH264::Reset(rtc::ArrayView<const uint8_t> payload,
                              PayloadSizeLimits limits,
                              const RTPFragmentationHeader& fragmentation,
                              H264PacketizationMode mode) {
  payload_ = payload;
  packets_.clear();
  next_ = 0;
  const size_t max = limits.max_payload_len;
  for (size_t i = 0; i < fragmentation.Size(); ++i) {
    const size_t offset = fragmentation.Offset(i);
    const size_t length = fragmentation.Length(i);
    if (length == 0) continue;
    if (offset > payload.size() || length > payload.size() - offset) {
      packets_.clear();
      return false;
    }
    const uint8_t nal_header = payload[offset];
    if (length <= max) {
      packets_.push_back({offset, length, nal_header, false, false, false});
      continue;
    }
    if (mode != H264PacketizationMode::NonInterleaved ||
        max <= kFuAHeaderSize) {
      packets_.clear();
      return false;
    }
    // The NAL header is not repeated: FU indicator and header stand for it.
    const size_t data = length - 1;
    const size_t count = NumPacketsFor(data, max - kFuAHeaderSize);
    size_t at = offset + 1;
    for (size_t k = 0; k < count; ++k) {
      const size_t size = SizeOfPacket(k, data, count);
      packets_.push_back({at, size, nal_header, true, k == 0, k + 1 == count});
      at += size;
    }
  }
  return !packets_.empty();
}

size_t RtpPacketizerH264::NextPacket(uint8_t* out) {
  if (next_ >= packets_.size()) return 0;
  const PacketUnit& unit = packets_[next_++];
  if (!unit.fragmented) {
    std::memcpy(out, payload_.data() + unit.offset, unit.size);
    return unit.size;
  }
  out[0] = static_cast<uint8_t>((unit.nal_header & kForbiddenAndNriMask) |
                                kFuAType);
  out[1] = static_cast<uint8_t>((unit.first_fragment ? kStartBit : 0) |
                                (unit.last_fragment ? kEndBit : 0) |
                                (unit.nal_header & kNalTypeMask));
  std::memcpy(out + kFuAHeaderSize, payload_.data() + unit.offset, unit.size);
  return kFuAHeaderSize + unit.size;
}

}  // namespace webrtc
