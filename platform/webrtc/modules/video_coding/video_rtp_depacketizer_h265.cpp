#include "modules/video_coding/video_rtp_depacketizer_h265.h"

#include "common_video/h265/h265_common.h"
#include "modules/video_coding/video_rtp_depacketizer_nal_unit.h"

namespace webrtc {
namespace {

constexpr size_t kFuHeaderSize = 3;  // payload header and FU header
constexpr uint8_t kFuTypeMask = 0x3F;
constexpr uint8_t kForbiddenBit = 0x80;
constexpr uint8_t kLayerIdHighBit = 0x01;  // low bit of the first header byte

struct H265Kinds {
  static constexpr size_t kNaluHeaderSize = H265::kNaluHeaderSize;
  static uint8_t Type(uint8_t first_header_byte) { return H265::ParseNaluType(first_header_byte); }
  // Types 0 to 47 are NAL units of a bitstream; 48 to 63 are packet types.
  static bool IsBitstreamNalu(uint8_t type) { return type < H265::kAp; }
  // An access unit opens with its delimiter, or with its VPS when the
  // stream has no delimiters.
  static bool OpensAccessUnit(uint8_t type) { return type == H265::kAud || type == H265::kVps; }
  static bool IsKeyFrame(uint8_t type) { return H265::IsIrap(type); }
};

bool ParseFu(const uint8_t* data, size_t size, DepacketizedPayload* info, std::vector<uint8_t>* bitstream) {
  if (size <= kFuHeaderSize) return false;  // no fragment data
  const uint8_t fu_header = data[2];
  const uint8_t type = fu_header & kFuTypeMask;
  if (!H265Kinds::IsBitstreamNalu(type)) return false;
  if (IsFragmentStart(fu_header)) {
    info->key_frame = H265Kinds::IsKeyFrame(type);
    info->frame_start = H265Kinds::OpensAccessUnit(type);
  }
  // F, LayerId and TID come from the payload header; the type from FuType.
  const uint8_t header[H265::kNaluHeaderSize] = {
      static_cast<uint8_t>((data[0] & (kForbiddenBit | kLayerIdHighBit)) | (type << 1)), data[1]};
  return AppendFragment(fu_header, header, rtc::ArrayView<const uint8_t>(data + kFuHeaderSize, size - kFuHeaderSize),
                        bitstream);
}

}  // namespace

bool VideoRtpDepacketizerH265::Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
                                     std::vector<uint8_t>* bitstream) {
  const uint8_t* data = payload.data();
  const size_t size = payload.size();
  if (size < H265::kNaluHeaderSize) return false;
  return ParseOrRollBack(info, bitstream, [&] {
    switch (H265::ParseNaluType(data[0])) {
      case H265::kAp: return ParseAggregatedNalus<H265Kinds>(data, size, info, bitstream);
      case H265::kFu: return ParseFu(data, size, info, bitstream);
      case H265::kPaci: return true;  // fills its sequence number, adds nothing
      default: return ParseSingleNalu<H265Kinds>(data, size, info, bitstream);
    }
  });
}

}  // namespace webrtc
