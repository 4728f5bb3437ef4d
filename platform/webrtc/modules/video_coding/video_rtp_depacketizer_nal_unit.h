// What the H.264 (RFC 6184) and H.265 (RFC 7798) depacketizers share:
// single NAL unit packets and aggregation packets turned into Annex B with
// a 4-byte start code before every NAL unit, the fragment of a
// fragmentation unit appended after its rebuilt NAL unit header, and the
// rollback of a refused payload. The codec-specific parts come from a
// `Kinds` struct of the codec's NAL unit types:
//
//   struct Kinds {
//     static constexpr size_t kNaluHeaderSize;
//     static uint8_t Type(uint8_t first_header_byte);
//     static bool IsBitstreamNalu(uint8_t type);  // not a packet type
//     static bool OpensAccessUnit(uint8_t type);
//     static bool IsKeyFrame(uint8_t type);
//   };
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_NAL_UNIT_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_NAL_UNIT_H_

#include "common_video/h264/h264_common.h"
#include "modules/video_coding/video_rtp_depacketizer.h"

namespace webrtc {

// Runs `parse()`, which appends to `*bitstream` and fills `*info` (reset
// first); when it refuses the payload, both are put back: `*bitstream` as
// it was, `*info` empty.
template <typename Parse>
bool ParseOrRollBack(DepacketizedPayload* info, std::vector<uint8_t>* bitstream, Parse parse) {
  *info = DepacketizedPayload();
  const size_t rollback = bitstream->size();
  if (parse()) return true;
  bitstream->resize(rollback);
  *info = DepacketizedPayload();
  return false;
}

// Walks an aggregation packet (H.264 STAP-A, H.265 AP): `header_size`
// bytes, then NAL units each after its 16-bit size. Calls
// `visit(nalu, size, first)` for each unit; false when there is none, a
// size is cut or runs past the payload, a unit is shorter than
// `min_nalu_size`, or `visit` refuses one.
template <typename Visit>
bool ForEachAggregatedNalu(const uint8_t* data, size_t size, size_t header_size, size_t min_nalu_size, Visit visit) {
  constexpr size_t kLengthSize = 2;
  size_t offset = header_size;
  if (offset >= size) return false;  // no NAL unit in it
  while (offset < size) {
    if (size - offset < kLengthSize) return false;
    const size_t nalu_size = (size_t{data[offset]} << 8) | data[offset + 1];
    offset += kLengthSize;
    if (nalu_size == 0 || nalu_size < min_nalu_size || nalu_size > size - offset) return false;
    if (!visit(data + offset, nalu_size, offset == header_size + kLengthSize)) return false;
    offset += nalu_size;
  }
  return true;
}

// A single NAL unit packet: the whole payload is one NAL unit of the
// bitstream. False for a packet or reserved type.
template <typename Kinds>
bool ParseSingleNalu(const uint8_t* data, size_t size, DepacketizedPayload* info, std::vector<uint8_t>* bitstream) {
  const uint8_t type = Kinds::Type(data[0]);
  if (!Kinds::IsBitstreamNalu(type)) return false;
  info->frame_start = Kinds::OpensAccessUnit(type);
  info->key_frame = Kinds::IsKeyFrame(type);
  H264::AppendNaluAnnexB(data, size, bitstream);
  return true;
}

// An aggregation packet: its header, then NAL units of the bitstream. The
// first one tells whether the packet opens an access unit.
template <typename Kinds>
bool ParseAggregatedNalus(const uint8_t* data, size_t size, DepacketizedPayload* info,
                          std::vector<uint8_t>* bitstream) {
  return ForEachAggregatedNalu(data, size, Kinds::kNaluHeaderSize, Kinds::kNaluHeaderSize,
                               [&](const uint8_t* nalu, size_t nalu_size, bool first) {
                                 const uint8_t type = Kinds::Type(nalu[0]);
                                 if (!Kinds::IsBitstreamNalu(type)) return false;
                                 if (first) info->frame_start = Kinds::OpensAccessUnit(type);
                                 info->key_frame |= Kinds::IsKeyFrame(type);
                                 H264::AppendNaluAnnexB(nalu, nalu_size, bitstream);
                                 return true;
                               });
}

// The S bit of an FU header (H.264 FU-A and H.265 FU alike).
inline bool IsFragmentStart(uint8_t fu_header) { return (fu_header & 0x80) != 0; }

// Appends one fragment of a fragmentation unit: for the start fragment,
// first `nalu_header` (rebuilt by the caller from the packet's headers)
// after a start code. False when the FU header has both S and E set
// (RFC 6184, 5.8; RFC 7798, 4.4.3: not both).
inline bool AppendFragment(uint8_t fu_header, rtc::ArrayView<const uint8_t> nalu_header,
                           rtc::ArrayView<const uint8_t> fragment, std::vector<uint8_t>* bitstream) {
  constexpr uint8_t kEndBit = 0x40;
  const bool start = IsFragmentStart(fu_header);
  if (start && (fu_header & kEndBit)) return false;
  if (start) H264::AppendNaluAnnexB(nalu_header.data(), nalu_header.size(), bitstream);
  bitstream->insert(bitstream->end(), fragment.begin(), fragment.end());
  return true;
}

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_VIDEO_RTP_DEPACKETIZER_NAL_UNIT_H_
