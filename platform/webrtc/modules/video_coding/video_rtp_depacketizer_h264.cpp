#include "modules/video_coding/video_rtp_depacketizer_h264.h"

#include "common_video/h264/h264_common.h"
#include "modules/video_coding/video_rtp_depacketizer_nal_unit.h"

namespace webrtc {
namespace {

constexpr size_t kFuAHeaderSize = 2;  // FU indicator and FU header
constexpr uint8_t kNriAndForbiddenMask = 0xE0;

struct H264Kinds {
  static constexpr size_t kNaluHeaderSize = H264::kNaluHeaderSize;
  static uint8_t Type(uint8_t header_byte) { return H264::ParseNaluType(header_byte); }
  // NAL unit types a decoder can take (1 to 23); packet types and the
  // reserved types are not NAL units of a bitstream.
  static bool IsBitstreamNalu(uint8_t type) { return type >= 1 && type <= 23; }
  // An access unit opens with its delimiter, or with its SPS when the
  // stream has no delimiters (browsers send none).
  static bool OpensAccessUnit(uint8_t type) { return type == H264::kAud || type == H264::kSps; }
  static bool IsKeyFrame(uint8_t type) { return type == H264::kIdr; }
};

bool ParseFuA(const uint8_t* data, size_t size, DepacketizedPayload* info, std::vector<uint8_t>* bitstream) {
  if (size < kFuAHeaderSize) return false;
  const uint8_t fu_header = data[1];
  const uint8_t type = H264::ParseNaluType(fu_header);
  if (!H264Kinds::IsBitstreamNalu(type)) return false;
  if (IsFragmentStart(fu_header)) info->key_frame = H264Kinds::IsKeyFrame(type);
  const uint8_t nalu_header = static_cast<uint8_t>((data[0] & kNriAndForbiddenMask) | type);
  return AppendFragment(fu_header, rtc::ArrayView<const uint8_t>(&nalu_header, 1),
                        rtc::ArrayView<const uint8_t>(data + kFuAHeaderSize, size - kFuAHeaderSize), bitstream);
}

}  // namespace

bool VideoRtpDepacketizerH264::Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
                                     std::vector<uint8_t>* bitstream) {
  const uint8_t* data = payload.data();
  const size_t size = payload.size();
  if (size == 0) return false;
  return ParseOrRollBack(info, bitstream, [&] {
    switch (H264::ParseNaluType(data[0])) {
      case H264::kStapA: return ParseAggregatedNalus<H264Kinds>(data, size, info, bitstream);
      case H264::kFuA: return ParseFuA(data, size, info, bitstream);
      default: return ParseSingleNalu<H264Kinds>(data, size, info, bitstream);
    }
  });
}

}  // namespace webrtc
