#include "modules/video_coding/video_rtp_depacketizer_h265.h"

#include "common_video/h264/h264_common.h"
#include "common_video/h265/h265_common.h"
#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace {

constexpr size_t kApLengthSize = 2;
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

void AppendNalu(const uint8_t* nalu, size_t size, std::vector<uint8_t>* bitstream) {
  bitstream->insert(bitstream->end(), H264::kStartCode, H264::kStartCode + sizeof(H264::kStartCode));
  bitstream->insert(bitstream->end(), nalu, nalu + size);
}

bool ParseAp(const uint8_t* data, size_t size, DepacketizedPayload* info,
             std::vector<uint8_t>* bitstream) {
  size_t offset = H265::kNaluHeaderSize;
  if (offset == size) return false;  // no NAL unit in it
  while (offset < size) {
    if (size - offset < kApLengthSize) return false;
    const size_t nalu_size = ReadBigEndian16(data + offset);
    offset += kApLengthSize;
    if (nalu_size < H265::kNaluHeaderSize || nalu_size > size - offset) return false;
    const uint8_t type = H265::ParseNaluType(data[offset]);
    if (!IsBitstreamNalu(type)) return false;
    if (offset == H265::kNaluHeaderSize + kApLengthSize) info->frame_start = OpensAccessUnit(type);
    info->key_frame |= H265::IsIrap(type);
    AppendNalu(data + offset, nalu_size, bitstream);
    offset += nalu_size;
  }
  return true;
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
    bitstream->insert(bitstream->end(), H264::kStartCode,
                      H264::kStartCode + sizeof(H264::kStartCode));
    // F, LayerId and TID come from the payload header; the type from FuType.
    bitstream->push_back(static_cast<uint8_t>((data[0] & (kForbiddenBit | kLayerIdHighBit)) | (type << 1)));
    bitstream->push_back(data[1]);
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
