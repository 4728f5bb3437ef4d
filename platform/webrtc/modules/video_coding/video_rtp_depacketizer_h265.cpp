#include "modules/video_coding/video_rtp_depacketizer_h265.h"

#include "common_video/h264/h264_common.h"
#include "common_video/h265/h265_common.h"

namespace webrtc {
namespace {

constexpr size_t kFuHeaderSize = 3;  // payload header and FU header
constexpr uint8_t kFuStartBit = 0x80;
constexpr uint8_t kFuEndBit = 0x40;
constexpr uint8_t kFuTypeMask = 0x3F;
constexpr uint8_t kForbiddenBit = 0x80;
constexpr uint8_t kLayerIdHighBit = 0x01;  // low bit of the first header byte

// Types 0 to 47 are NAL units of a bitstream; 48 to 63 are packet types.
bool IsBitstreamNalu(uint8_t type) { return type < H265::kAp; }

// An access unit opens with its delimiter, or with its VPS when the stream
// has no delimiters.
bool OpensAccessUnit(uint8_t type) { return type == H265::kAud || type == H265::kVps; }

bool ParseAp(const uint8_t* data, size_t size, DepacketizedPayload* info,
             std::vector<uint8_t>* bitstream) {
  return ForEachAggregatedNalu(data, size, H265::kNaluHeaderSize, H265::kNaluHeaderSize,
                               [&](const uint8_t* nalu, size_t nalu_size, bool first) {
                                 const uint8_t type = H265::ParseNaluType(nalu[0]);
                                 if (!IsBitstreamNalu(type)) return false;
                                 if (first) info->frame_start = OpensAccessUnit(type);
                                 info->key_frame |= H265::IsIrap(type);
                                 H264::AppendNaluAnnexB(nalu, nalu_size, bitstream);
                                 return true;
                               });
}

bool ParseFu(const uint8_t* data, size_t size, DepacketizedPayload* info,
             std::vector<uint8_t>* bitstream) {
  if (size <= kFuHeaderSize) return false;  // no fragment data
  const uint8_t fu_header = data[2];
  const uint8_t type = fu_header & kFuTypeMask;
  if (!IsBitstreamNalu(type)) return false;
  const bool start = (fu_header & kFuStartBit) != 0;
  if (start && (fu_header & kFuEndBit)) return false;  // RFC 7798, 4.4.3: not both
  if (start) {
    info->key_frame = H265::IsIrap(type);
    info->frame_start = OpensAccessUnit(type);
    // F, LayerId and TID come from the payload header; the type from FuType.
    const uint8_t header[H265::kNaluHeaderSize] = {
        static_cast<uint8_t>((data[0] & (kForbiddenBit | kLayerIdHighBit)) | (type << 1)), data[1]};
    H264::AppendNaluAnnexB(header, sizeof(header), bitstream);
  }
  bitstream->insert(bitstream->end(), data + kFuHeaderSize, data + size);
  return true;
}

}  // namespace

bool VideoRtpDepacketizerH265::Parse(rtc::ArrayView<const uint8_t> payload,
                                     DepacketizedPayload* info, std::vector<uint8_t>* bitstream) {
  const uint8_t* data = payload.data();
  const size_t size = payload.size();
  if (size < H265::kNaluHeaderSize) return false;
  *info = DepacketizedPayload();
  const size_t rollback = bitstream->size();
  bool ok = false;
  const uint8_t type = H265::ParseNaluType(data[0]);
  if (type == H265::kAp) {
    ok = ParseAp(data, size, info, bitstream);
  } else if (type == H265::kFu) {
    ok = ParseFu(data, size, info, bitstream);
  } else if (type == H265::kPaci) {
    ok = true;  // fills its sequence number, adds nothing
  } else if (IsBitstreamNalu(type)) {
    info->frame_start = OpensAccessUnit(type);
    info->key_frame = H265::IsIrap(type);
    H264::AppendNaluAnnexB(data, size, bitstream);
    ok = true;
  }
  if (!ok) {
    bitstream->resize(rollback);
    *info = DepacketizedPayload();
  }
  return ok;
}

}  // namespace webrtc
