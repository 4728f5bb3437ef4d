// webrtc::RtpPacketizerH264: H.264 RTP payloads (RFC 6184) from a frame's
// NAL unit table (the split is RtpPacketizerNalUnit's). A NAL unit that
// fits a packet goes alone (single NAL unit packet, section 5.6); a larger
// one is cut into FU-A fragments (section 5.8), which packetization mode 1
// (non-interleaved) allows and mode 0 (single NAL unit) does not. Table
// entries of length 0 are skipped.
//
// FU-A:
//    0                   1                   2
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F|NRI|  Type=28|S|E|R|  Type   | fragment ...
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    FU indicator    FU header
//
// Not thread-safe.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H264_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H264_H_

#include "modules/include/module_common_types.h"
#include "modules/rtp_rtcp/source/rtp_format_nal_unit.h"
#include "modules/video_coding/codecs/h264/include/h264_globals.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class RtpPacketizerH264 : public RtpPacketizerNalUnit {
 public:
  static constexpr size_t kNalHeaderSize = 1;
  static constexpr size_t kFuAHeaderSize = 2;

  RtpPacketizerH264() : RtpPacketizerNalUnit(kNalHeaderSize, kFuAHeaderSize) {}

  // Starts a frame. `payload` (not owned) stays valid until the last
  // NextPacket; `fragmentation` gives its NAL units. False, with nothing to
  // send, for a table without a non-empty unit, an entry outside the
  // payload, or a unit that the mode or the limits cannot carry.
  bool Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits,
             const RTPFragmentationHeader& fragmentation, H264PacketizationMode mode);

 private:
  void WriteFuHeader(const uint8_t* nal_header, bool first_fragment, bool last_fragment, uint8_t* out) const override;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H264_H_
