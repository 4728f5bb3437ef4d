// webrtc::RtpPacketizerH265: H.265 RTP payloads (RFC 7798) from a frame's
// NAL unit table. A NAL unit that fits a packet goes alone (single NAL unit
// packet, section 4.4.1); a larger one is cut into fragmentation units
// (section 4.4.3), which the single-NAL-unit mode does not allow. Table
// entries shorter than the two-byte NAL unit header are skipped.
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

#include <vector>

#include "modules/include/module_common_types.h"
#include "modules/rtp_rtcp/source/rtp_format.h"
#include "modules/video_coding/codecs/h265/include/h265_globals.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class RtpPacketizerH265 : public RtpPacketizer {
 public:
  static constexpr size_t kNalHeaderSize = 2;
  static constexpr size_t kFuHeaderSize = 3;  // Payload header + FU header.

  // Starts a frame. `payload` (not owned) stays valid until the last
  // NextPacket; `fragmentation` gives its NAL units. False, with nothing to
  // send, for a table without a usable unit, an entry outside the payload,
  // or a unit that the mode or the limits cannot carry.
  bool Reset(rtc::ArrayView<const uint8_t> payload, PayloadSizeLimits limits,
             const RTPFragmentationHeader& fragmentation,
             H265PacketizationMode mode);

  size_t NumPackets() const override { return packets_.size() - next_; }
  size_t NextPacket(uint8_t* out) override;

 private:
  struct PacketUnit {
    size_t offset;  // Into the payload: the NAL header for a single NAL
                    // unit, the fragment's first byte for an FU.
    size_t size;    // Bytes taken from the payload.
    uint8_t nal_header[kNalHeaderSize];
    bool fragmented;
    bool first_fragment;
    bool last_fragment;
  };

  rtc::ArrayView<const uint8_t> payload_;  // Not owned.
  std::vector<PacketUnit> packets_;        // Reused from frame to frame.
  size_t next_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_H265_H_
