// webrtc::RtpPacketizerH265: H.265 RTP payloads (RFC 7798) from a frame's
// NAL unit table (the split is RtpPacketizerNalUnit's). A NAL unit that
// fits a packet goes alone (single NAL unit packet, section 4.4.1); a
// larger one is cut into fragmentation units (section 4.4.3), which the
// single-NAL-unit mode does not allow. Table entries shorter than the
// two-byte NAL unit header are skipped.
//
// Fragmentation unit:
//    0                   1                   2
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F| Type=49   |  LayerId  | TID |S|E|  FuType   | fragment ...
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    payload header (NAL header with type 49) FU header
//
// Not thread-safe.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H265_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H265_H_

#include "modules/include/module_common_types.h"
#include "modules/rtp_rtcp/source/rtp_format_nal_unit.h"
#include "modules/video_coding/codecs/h265/include/h265_globals.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class RtpPacketizerH265 : public RtpPacketizerNalUnit {
 public:
  static constexpr size_t kNalHeaderSize = 2;
  static constexpr size_t kFuHeaderSize = 3;  // Payload header + FU header.

  RtpPacketizerH265() : RtpPacketizerNalUnit(kNalHeaderSize, kFuHeaderSize) {}

  // Starts a frame. `payload` (not owned) stays valid until the last
  // NextPacket; `fragmentation` gives its NAL units. False, with nothing to
  // send, for a table without a usable unit, an entry outside the payload,
  // or a unit that the mode or the limits cannot carry.
  bool Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits,
             const RTPFragmentationHeader& fragmentation, H265PacketizationMode mode);

 private:
  void WriteFuHeader(const uint8_t* nal_header, bool first_fragment, bool last_fragment, uint8_t* out) const override;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H265_H_
