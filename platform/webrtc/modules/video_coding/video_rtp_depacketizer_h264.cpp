#include "modules/video_coding/video_rtp_depacketizer_h264.h"

#include "common_video/h264/h264_common.h"
#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace {

constexpr size_t kStapALengthSize = 2;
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

void AppendNalu(const uint8_t* nalu, size_t size, std::vector<uint8_t>* bitstream) {
  bitstream->insert(bitstream->end(), H264::kStartCode, H264::kStartCode + sizeof(H264::kStartCode));
  bitstream->insert(bitstream->end(), nalu, nalu + size);
}

bool ParseStapA(const uint8_t* data, size_t size, DepacketizedPayload* info,
                std::vector<uint8_t>* bitstream) {
  size_t offset = H264::kNaluHeaderSize;
  if (offset == size) return false;  // no NAL unit in it
  while (offset < size) {
    if (size - offset < kStapALengthSize) return false;
    const size_t nalu_size = ReadBigEndian16(data + offset);
    offset += kStapALengthSize;
    if (nalu_size == 0 || nalu_size > size - offset) return false;
    const uint8_t type = H264::ParseNaluType(data[offset]);
    if (!IsBitstreamNalu(type)) return false;
    if (offset == H264::kNaluHeaderSize + kStapALengthSize) info->frame_start = OpensAccessUnit(type);
    info->key_frame |= type == H264::kIdr;
    AppendNalu(data + offset, nalu_size, bitstream);
    offset += nalu_size;
  }
  return true;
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
    bitstream->insert(bitstream->end(), H264::kStartCode,
                      H264::kStartCode + sizeof(H264::kStartCode));
    bitstream->push_back(nalu_header);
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
    AppendNalu(data, size, bitstream);
    ok = true;
  }
  if (!ok) {
    bitstream->resize(rollback);
    *info = DepacketizedPayload();
  }
  return ok;
}

}  // namespace webrtc
