#include "modules/rtp_rtcp/source/rtp_format_h264.h"

namespace webrtc {
namespace {

constexpr uint8_t kFuAType = 28;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kForbiddenAndNriMask = 0xE0;
constexpr uint8_t kStartBit = 0x80;
constexpr uint8_t kEndBit = 0x40;

}  // namespace

bool RtpPacketizerH264::Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits,
                              const RTPFragmentationHeader& fragmentation, H264PacketizationMode mode) {
  Start(payload);
  for (size_t i = 0; i < fragmentation.Size(); ++i) {
    const size_t offset = fragmentation.Offset(i);
    const size_t length = fragmentation.Length(i);
    if (length == 0) continue;
    if (!InPayload(offset, length)) return Fail();
    if (!AddNalUnit(offset, length, limits.max_payload_len, mode == H264PacketizationMode::NonInterleaved)) {
      return false;
    }
  }
  return NumPackets() > 0;
}

void RtpPacketizerH264::WriteFuHeader(const uint8_t* nal_header, bool first_fragment, bool last_fragment,
                                      uint8_t* out) const {
  out[0] = static_cast<uint8_t>((nal_header[0] & kForbiddenAndNriMask) | kFuAType);
  out[1] = static_cast<uint8_t>((first_fragment ? kStartBit : 0) | (last_fragment ? kEndBit : 0) |
                                (nal_header[0] & kNalTypeMask));
}

}  // namespace webrtc
