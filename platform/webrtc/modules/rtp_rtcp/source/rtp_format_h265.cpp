#include "modules/rtp_rtcp/source/rtp_format_h265.h"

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

bool RtpPacketizerH265::Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits,
                              const RTPFragmentationHeader& fragmentation, H265PacketizationMode mode) {
  Start(payload);
  for (size_t i = 0; i < fragmentation.Size(); ++i) {
    const size_t offset = fragmentation.Offset(i);
    const size_t length = fragmentation.Length(i);
    if (!InPayload(offset, length)) return Fail();
    if (length < kNalHeaderSize) continue;
    if (!AddNalUnit(offset, length, limits.max_payload_len, mode == H265PacketizationMode::NonInterleaved)) {
      return false;
    }
  }
  return NumPackets() > 0;
}

void RtpPacketizerH265::WriteFuHeader(const uint8_t* nal_header, bool first_fragment, bool last_fragment,
                                      uint8_t* out) const {
  const uint8_t type = static_cast<uint8_t>((nal_header[0] & kTypeMask) >> kTypeShift);
  out[0] = static_cast<uint8_t>((nal_header[0] & ~kTypeMask) | (kFuType << kTypeShift));
  out[1] = nal_header[1];
  out[2] =
      static_cast<uint8_t>((first_fragment ? kStartBit : 0) | (last_fragment ? kEndBit : 0) | (type & kFuTypeMask));
}

}  // namespace webrtc
