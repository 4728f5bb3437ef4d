// webrtc::RtpPacketizerNalUnit: what the H.264 (RFC 6184) and H.265 (RFC
// 7798) packetizers share. A frame comes as a table of NAL units; a unit
// that fits a packet goes alone (single NAL unit packet), a larger one is
// cut into fragmentation units of as equal sizes as the limit allows. The
// unit's own NAL header is not repeated in the fragments: each codec writes
// its fragmentation headers, which stand for it, from that header.
//
// Not thread-safe.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_NAL_UNIT_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_NAL_UNIT_H_

#include <vector>

#include "modules/rtp_rtcp/source/rtp_format.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class RtpPacketizerNalUnit : public RtpPacketizer {
 public:
  size_t NumPackets() const override { return packets_.size() - next_; }
  size_t NextPacket(uint8_t* out) override;

 protected:
  // `nal_header_size`: bytes of a NAL unit header; `fu_header_size`: bytes
  // of headers before each fragment.
  RtpPacketizerNalUnit(size_t nal_header_size, size_t fu_header_size)
      : nal_header_size_(nal_header_size), fu_header_size_(fu_header_size) {}

  // Starts a frame: `payload` (not owned) stays valid until the last
  // NextPacket.
  void Start(rtc::ArrayView<const uint8_t> payload);
  // Whether `length` bytes at `offset` lie inside the payload.
  bool InPayload(size_t offset, size_t length) const {
    return offset <= payload_.size() && length <= payload_.size() - offset;
  }
  // Plans the packets of the unit at `offset`, at least a NAL header long
  // and inside the payload. False, with the frame's plan dropped, for a unit
  // over `max_payload_len` when fragments are not allowed or would have no
  // room beside their headers.
  bool AddNalUnit(size_t offset, size_t length, size_t max_payload_len, bool may_fragment);
  // Drops the frame's plan; returns false for the caller to pass on.
  bool Fail() {
    packets_.clear();
    return false;
  }

  // Writes the `fu_header_size` bytes before a fragment of the unit whose
  // NAL header is at `nal_header`.
  virtual void WriteFuHeader(const uint8_t* nal_header, bool first_fragment, bool last_fragment,
                             uint8_t* out) const = 0;

 private:
  struct PacketUnit {
    size_t offset;  // Into the payload: the NAL header for a single NAL
                    // unit, the fragment's first byte for a fragment.
    size_t size;    // Bytes taken from the payload.
    size_t nal_header_offset;
    bool fragmented;
    bool first_fragment;
    bool last_fragment;
  };

  const size_t nal_header_size_;
  const size_t fu_header_size_;
  rtc::ArrayView<const uint8_t> payload_;  // Not owned.
  std::vector<PacketUnit> packets_;        // Reused from frame to frame.
  size_t next_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_NAL_UNIT_H_
