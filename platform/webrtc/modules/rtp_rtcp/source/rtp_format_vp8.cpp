#include "modules/rtp_rtcp/source/rtp_format_vp8.h"

#include <cstring>

namespace webrtc {
namespace {

constexpr uint8_t kNonReferenceBit = 0x20;
constexpr uint8_t kStartBit = 0x10;
constexpr uint8_t kPartitionIdMask = 0x07;

}  // namespace

bool RtpPacketizerVp8::Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits,
                             const RTPVideoHeaderVP8& header) {
  payload_ = payload;
  count_ = next_ = offset_ = 0;
  if (payload.empty() || limits.max_payload_len <= kDescriptorSize) {
    return false;
  }
  descriptor_ =
      static_cast<uint8_t>((header.nonReference ? kNonReferenceBit : 0) | (header.partitionId & kPartitionIdMask));
  count_ = NumPacketsFor(payload.size(), limits.max_payload_len - kDescriptorSize);
  return true;
}

size_t RtpPacketizerVp8::NextPacket(uint8_t* out) {
  if (next_ >= count_) return 0;
  const size_t size = SizeOfPacket(next_, payload_.size(), count_);
  out[0] = static_cast<uint8_t>(descriptor_ | (next_ == 0 ? kStartBit : 0));
  std::memcpy(out + kDescriptorSize, payload_.data() + offset_, size);
  offset_ += size;
  ++next_;
  return kDescriptorSize + size;
}

}  // namespace webrtc
