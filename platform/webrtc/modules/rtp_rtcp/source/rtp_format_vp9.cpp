#include "modules/rtp_rtcp/source/rtp_format_vp9.h"

#include <cstring>

namespace webrtc {
namespace {

constexpr uint8_t kInterPredictedBit = 0x40;  // P
constexpr uint8_t kBeginBit = 0x08;           // B
constexpr uint8_t kEndBit = 0x04;             // E

}  // namespace

bool RtpPacketizerVp9::Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits,
                             const RTPVideoHeaderVP9& header) {
  payload_ = payload;
  count_ = next_ = offset_ = 0;
  if (payload.empty() || limits.max_payload_len <= kDescriptorSize) {
    return false;
  }
  descriptor_ = header.inter_pic_predicted ? kInterPredictedBit : 0;
  count_ = NumPacketsFor(payload.size(), limits.max_payload_len - kDescriptorSize);
  return true;
}

size_t RtpPacketizerVp9::NextPacket(uint8_t* out) {
  if (next_ >= count_) return 0;
  const size_t size = SizeOfPacket(next_, payload_.size(), count_);
  out[0] = static_cast<uint8_t>(descriptor_ | (next_ == 0 ? kBeginBit : 0) | (next_ + 1 == count_ ? kEndBit : 0));
  std::memcpy(out + kDescriptorSize, payload_.data() + offset_, size);
  offset_ += size;
  ++next_;
  return kDescriptorSize + size;
}

}  // namespace webrtc
