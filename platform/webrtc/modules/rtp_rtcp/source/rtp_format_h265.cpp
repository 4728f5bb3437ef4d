#include "modules/rtp_rtcp/source/rtp_format_h265.h"

#include <cstring>

namespace webrtc {
namespace {

constexpr uint8_t kFuType = 49;
// NAL unit header, first byte: F (1 bit), type (6 bits), top bit of LayerId.
constexpr uint8_t kTypeMask = 0x7E;
constexpr int kTypeShift = 1;
constexpr uint8_t kStartBit = 0x80;
constexpr uint8_t kEndBit = 0x40;
constexpr uint8_t kFuTypeMask = 0x3F;

}  // namespace

bool RtpPacketizerH265::Reset(rtc::ArrayView<const uint8_t> payload,
                              PayloadSizeLimits limits,
                              const RTPFragmentationHeader& fragmentation,
                              H265PacketizationMode mode) {
  payload_ = payload;
  packets_.clear();
  next_ = 0;
  const size_t max = limits.max_payload_len;
  for (size_t i = 0; i < fragmentation.Size(); ++i) {
    const size_t offset = fragmentation.Offset(i);
    const size_t length = fragmentation.Length(i);
    if (offset > payload.size() || length > payload.size() - offset) {
      packets_.clear();
      return false;
    }
    if (length < kNalHeaderSize) continue;
    PacketUnit unit{offset, length, {payload[offset], payload[offset + 1]}, false, false, false};
    if (length <= max) {
      packets_.push_back(unit);
      continue;
    }
    if (mode != H265PacketizationMode::NonInterleaved || max <= kFuHeaderSize) {
      packets_.clear();
      return false;
    }
    // The NAL header is not repeated: the payload and FU headers stand for it.
    const size_t data = length - kNalHeaderSize;
    if (data == 0) continue;
    const size_t count = NumPacketsFor(data, max - kFuHeaderSize);
    size_t at = offset + kNalHeaderSize;
    for (size_t k = 0; k < count; ++k) {
      unit.offset = at;
      unit.size = SizeOfPacket(k, data, count);
      unit.fragmented = true;
      unit.first_fragment = k == 0;
      unit.last_fragment = k + 1 == count;
      packets_.push_back(unit);
      at += unit.size;
    }
  }
  return !packets_.empty();
}

size_t RtpPacketizerH265::NextPacket(uint8_t* out) {
  if (next_ >= packets_.size()) return 0;
  const PacketUnit& unit = packets_[next_++];
  if (!unit.fragmented) {
    std::memcpy(out, payload_.data() + unit.offset, unit.size);
    return unit.size;
  }
  const uint8_t type = static_cast<uint8_t>((unit.nal_header[0] & kTypeMask) >> kTypeShift);
  out[0] = static_cast<uint8_t>((unit.nal_header[0] & ~kTypeMask) | (kFuType << kTypeShift));
  out[1] = unit.nal_header[1];
  out[2] = static_cast<uint8_t>((unit.first_fragment ? kStartBit : 0) |
                                (unit.last_fragment ? kEndBit : 0) | (type & kFuTypeMask));
  std::memcpy(out + kFuHeaderSize, payload_.data() + unit.offset, unit.size);
  return kFuHeaderSize + unit.size;
}

}  // namespace webrtc
