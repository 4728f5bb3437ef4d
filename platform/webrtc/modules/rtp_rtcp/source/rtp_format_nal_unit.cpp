#include "modules/rtp_rtcp/source/rtp_format_nal_unit.h"

#include <cstring>

namespace webrtc {

void RtpPacketizerNalUnit::Start(rtc::ArrayView<const uint8_t> payload) {
  payload_ = payload;
  packets_.clear();
  next_ = 0;
}

bool RtpPacketizerNalUnit::AddNalUnit(size_t offset, size_t length, size_t max_payload_len, bool may_fragment) {
  if (length <= max_payload_len) {
    packets_.push_back({offset, length, offset, false, false, false});
    return true;
  }
  if (!may_fragment || max_payload_len <= fu_header_size_) return Fail();
  // The NAL header is not repeated: the fragmentation headers stand for it.
  const size_t data = length - nal_header_size_;
  const size_t count = NumPacketsFor(data, max_payload_len - fu_header_size_);
  size_t at = offset + nal_header_size_;
  for (size_t k = 0; k < count; ++k) {
    const size_t size = SizeOfPacket(k, data, count);
    packets_.push_back({at, size, offset, true, k == 0, k + 1 == count});
    at += size;
  }
  return true;
}

size_t RtpPacketizerNalUnit::NextPacket(uint8_t* out) {
  if (next_ >= packets_.size()) return 0;
  const PacketUnit& unit = packets_[next_++];
  if (!unit.fragmented) {
    std::memcpy(out, payload_.data() + unit.offset, unit.size);
    return unit.size;
  }
  WriteFuHeader(payload_.data() + unit.nal_header_offset, unit.first_fragment, unit.last_fragment, out);
  std::memcpy(out + fu_header_size_, payload_.data() + unit.offset, unit.size);
  return fu_header_size_ + unit.size;
}

}  // namespace webrtc
