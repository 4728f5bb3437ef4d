#include "modules/video_coding/video_rtp_depacketizer_h264.h"

#include "common_video/h264/h264_common.h"

namespace webrtc {
namespace {

constexpr size_t kFuAHeaderSize = 2;  // FU indicator and FU header
constexpr uint8_t kFuStartBit = 0x80;
constexpr uint8_t kFuEndBit = 0x40;
constexpr uint8_t kNriAndForbiddenMask = 0xE0;

// NAL unit types a decoder can take (1 to 23); packet types and the
// reserved types are not NAL units of a bitstream.
bool IsBitstreamNalu(uint8_t type) { return type >= 1 && type <= 23; }

// An access unit opens with its delimiter, or with its SPS when the stream
// has no delimiters (browsers send none).
bool OpensAccessUnit(uint8_t type) { return type == H264::kAud || type == H264::kSps; }

bool ParseStapA(const uint8_t* data, size_t size, DepacketizedPayload* info,
                std::vector<uint8_t>* bitstream) {
  return ForEachAggregatedNalu(data, size, H264::kNaluHeaderSize, H264::kNaluHeaderSize,
                               [&](const uint8_t* nalu, size_t nalu_size, bool first) {
                                 const uint8_t type = H264::ParseNaluType(nalu[0]);
                                 if (!IsBitstreamNalu(type)) return false;
                                 if (first) info->frame_start = OpensAccessUnit(type);
                                 info->key_frame |= type == H264::kIdr;
                                 H264::AppendNaluAnnexB(nalu, nalu_size, bitstream);
                                 return true;
                               });
}

bool ParseFuA(const uint8_t* data, size_t size, DepacketizedPayload* info,
              std::vector<uint8_t>* bitstream) {
  if (size < kFuAHeaderSize) return false;
  const uint8_t fu_header = data[1];
  const uint8_t type = H264::ParseNaluType(fu_header);
  if (!IsBitstreamNalu(type)) return false;
  const bool start = (fu_header & kFuStartBit) != 0;
  if (start && (fu_header & kFuEndBit)) return false;  // RFC 6184, 5.8: not both
  if (start) {
    info->key_frame = type == H264::kIdr;
    const uint8_t nalu_header = static_cast<uint8_t>((data[0] & kNriAndForbiddenMask) | type);
    H264::AppendNaluAnnexB(&nalu_header, 1, bitstream);
  }
  bitstream->insert(bitstream->end(), data + kFuAHeaderSize, data + size);
  return true;
}

}  // namespace

bool VideoRtpDepacketizerH264::Parse(rtc::ArrayView<const uint8_t> payload,
                                     DepacketizedPayload* info, std::vector<uint8_t>* bitstream) {
  const uint8_t* data = payload.data();
  const size_t size = payload.size();
  if (size == 0) return false;
  *info = DepacketizedPayload();
  const size_t rollback = bitstream->size();
  bool ok = false;
  const uint8_t type = H264::ParseNaluType(data[0]);
  if (type == H264::kStapA) {
    ok = ParseStapA(data, size, info, bitstream);
  } else if (type == H264::kFuA) {
    ok = ParseFuA(data, size, info, bitstream);
  } else if (IsBitstreamNalu(type)) {
    info->frame_start = OpensAccessUnit(type);
    info->key_frame = type == H264::kIdr;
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
