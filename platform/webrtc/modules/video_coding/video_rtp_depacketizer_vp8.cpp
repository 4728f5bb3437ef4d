#include "modules/video_coding/video_rtp_depacketizer_vp8.h"

namespace webrtc {
namespace {

constexpr uint8_t kXBit = 0x80;
constexpr uint8_t kNBit = 0x20;
constexpr uint8_t kSBit = 0x10;
constexpr uint8_t kPidMask = 0x07;
constexpr uint8_t kIBit = 0x80;
constexpr uint8_t kLBit = 0x40;
constexpr uint8_t kTBit = 0x20;
constexpr uint8_t kKBit = 0x10;
constexpr uint8_t kMBit = 0x80;

// RFC 6386, section 9.1: a 3-byte frame tag; key frames follow it with the
// start code 9d 01 2a and two 16-bit little-endian sizes (14 bits + scale).
constexpr size_t kFrameTagSize = 3;
constexpr size_t kKeyFrameHeaderSize = 10;
constexpr uint8_t kKeyFrameStartCode[3] = {0x9d, 0x01, 0x2a};
constexpr uint16_t kDimensionMask = 0x3FFF;

}  // namespace

size_t VideoRtpDepacketizerVp8::ParseDescriptor(rtc::ArrayView<const uint8_t> payload, RTPVideoHeaderVP8* vp8,
                                                bool* start_of_partition) {
  const uint8_t* data = payload.data();
  const size_t size = payload.size();
  if (size == 0) return 0;
  vp8->InitRTPVideoHeaderVP8();
  vp8->nonReference = (data[0] & kNBit) != 0;
  vp8->partitionId = data[0] & kPidMask;
  *start_of_partition = (data[0] & kSBit) != 0;
  vp8->beginningOfPartition = *start_of_partition;
  size_t offset = 1;
  if (data[0] & kXBit) {
    if (offset >= size) return 0;
    const uint8_t extension = data[offset++];
    if (extension & kIBit) {
      if (offset >= size) return 0;
      if (data[offset] & kMBit) {
        if (size - offset < 2) return 0;
        vp8->pictureId = static_cast<int16_t>(((data[offset] & 0x7F) << 8) | data[offset + 1]);
        offset += 2;
      } else {
        vp8->pictureId = data[offset] & 0x7F;
        offset += 1;
      }
    }
    if (extension & kLBit) {
      if (offset >= size) return 0;
      vp8->tl0PicIdx = data[offset++];
    }
    if (extension & (kTBit | kKBit)) {
      if (offset >= size) return 0;
      if (extension & kTBit) {
        vp8->temporalIdx = data[offset] >> 6;
        vp8->layerSync = (data[offset] & 0x20) != 0;
      }
      if (extension & kKBit) vp8->keyIdx = data[offset] & 0x1F;
      offset += 1;
    }
  }
  // A descriptor without VP8 data after it is malformed.
  return offset < size ? offset : 0;
}

bool VideoRtpDepacketizerVp8::Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
                                    std::vector<uint8_t>* bitstream) {
  RTPVideoHeaderVP8 vp8;
  bool start_of_partition = false;
  const size_t descriptor_size = ParseDescriptor(payload, &vp8, &start_of_partition);
  if (descriptor_size == 0) return false;
  const uint8_t* data = payload.data() + descriptor_size;
  const size_t size = payload.size() - descriptor_size;

  *info = DepacketizedPayload();
  info->codec_marks_start = true;
  info->frame_start = start_of_partition && vp8.partitionId == 0;
  if (info->frame_start) {
    if (size < kFrameTagSize) return false;
    // Bit 0 of the frame tag is 0 for a key frame.
    info->key_frame = (data[0] & 0x01) == 0;
    if (info->key_frame) {
      if (size < kKeyFrameHeaderSize || data[3] != kKeyFrameStartCode[0] || data[4] != kKeyFrameStartCode[1] ||
          data[5] != kKeyFrameStartCode[2]) {
        return false;
      }
      info->width = static_cast<uint16_t>((data[6] | (data[7] << 8)) & kDimensionMask);
      info->height = static_cast<uint16_t>((data[8] | (data[9] << 8)) & kDimensionMask);
      if (info->width == 0 || info->height == 0) return false;
    }
  }
  bitstream->insert(bitstream->end(), data, data + size);
  return true;
}

}  // namespace webrtc
