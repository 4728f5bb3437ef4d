#include "modules/video_coding/video_rtp_depacketizer_vp9.h"

#include "modules/rtp_rtcp/source/byte_io.h"
#include "rtc_base/bit_buffer.h"

namespace webrtc {
namespace {

constexpr uint8_t kIBit = 0x80;
constexpr uint8_t kPBit = 0x40;
constexpr uint8_t kLBit = 0x20;
constexpr uint8_t kFBit = 0x10;
constexpr uint8_t kBBit = 0x08;
constexpr uint8_t kEBit = 0x04;
constexpr uint8_t kVBit = 0x02;
constexpr uint8_t kMBit = 0x80;
constexpr uint8_t kNBit = 0x01;  // another P_DIFF follows
constexpr size_t kMaxPDiffs = 3;
constexpr uint8_t kSsYBit = 0x10;
constexpr uint8_t kSsGBit = 0x08;

// VP9 bitstream format, section 6.2: frame_marker, the key-frame sync code and the
// colour space that has no colour range bit.
constexpr uint32_t kFrameMarker = 2;
constexpr uint32_t kSyncCode = 0x498342;
constexpr uint32_t kColorSpaceRgb = 7;

// A running read position over the descriptor; every read checks what
// remains first.
class Reader {
 public:
  explicit Reader(rtc::ArrayView<const uint8_t> data) : data_(data) {}
  bool Byte(uint8_t* value) {
    if (offset_ >= data_.size()) return false;
    *value = data_[offset_++];
    return true;
  }
  bool Word(uint16_t* value) {
    if (data_.size() - offset_ < 2) return false;
    *value = ReadBigEndian16(data_.data() + offset_);
    offset_ += 2;
    return true;
  }
  bool Skip(size_t count) {
    if (data_.size() - offset_ < count) return false;
    offset_ += count;
    return true;
  }
  size_t offset() const { return offset_; }

 private:
  const rtc::ArrayView<const uint8_t> data_;
  size_t offset_ = 0;
};

bool ParseScalabilityStructure(Reader* reader, VideoRtpDepacketizerVp9::Descriptor* descriptor) {
  uint8_t byte;
  if (!reader->Byte(&byte)) return false;
  const size_t layers = (byte >> 5) + 1;
  descriptor->vp9.num_spatial_layers = static_cast<uint8_t>(layers);
  descriptor->vp9.ss_data_available = true;
  if (byte & kSsYBit) {
    for (size_t i = 0; i < layers; ++i) {
      if (!reader->Word(&descriptor->ss_width) || !reader->Word(&descriptor->ss_height)) return false;
    }
  }
  if (byte & kSsGBit) {
    uint8_t pictures;
    if (!reader->Byte(&pictures)) return false;
    for (size_t i = 0; i < pictures; ++i) {
      uint8_t picture;
      if (!reader->Byte(&picture) || !reader->Skip((picture >> 2) & 0x03)) return false;
    }
  }
  return true;
}

}  // namespace

size_t VideoRtpDepacketizerVp9::ParseDescriptor(rtc::ArrayView<const uint8_t> payload, Descriptor* descriptor) {
  *descriptor = Descriptor();
  RTPVideoHeaderVP9& vp9 = descriptor->vp9;
  Reader reader(payload);
  uint8_t first;
  if (!reader.Byte(&first)) return 0;
  vp9.inter_pic_predicted = (first & kPBit) != 0;
  vp9.flexible_mode = (first & kFBit) != 0;
  vp9.end_of_picture = (first & kEBit) != 0;  // of the layer frame; the marker ends the picture
  descriptor->beginning_of_layer_frame = (first & kBBit) != 0;

  uint8_t byte;
  if (first & kIBit) {
    if (!reader.Byte(&byte)) return 0;
    if (byte & kMBit) {
      uint8_t low;
      if (!reader.Byte(&low)) return 0;
      vp9.picture_id = static_cast<int16_t>(((byte & 0x7F) << 8) | low);
    } else {
      vp9.picture_id = byte & 0x7F;
      vp9.max_picture_id = 0x7F;
    }
  }
  if (first & kLBit) {
    if (!reader.Byte(&byte)) return 0;
    vp9.temporal_idx = byte >> 5;
    vp9.spatial_idx = (byte >> 1) & 0x07;
    if (!vp9.flexible_mode) {
      if (!reader.Byte(&byte)) return 0;
      vp9.tl0_pic_idx = byte;
    }
  }
  if (vp9.flexible_mode && vp9.inter_pic_predicted) {
    // P_DIFFs name the reference pictures; the engine does not use them.
    size_t count = 0;
    do {
      if (count++ == kMaxPDiffs || !reader.Byte(&byte)) return 0;
    } while (byte & kNBit);
  }
  if ((first & kVBit) && !ParseScalabilityStructure(&reader, descriptor)) return 0;
  // A descriptor without VP9 data after it is malformed.
  return reader.offset() < payload.size() ? reader.offset() : 0;
}

bool VideoRtpDepacketizerVp9::ParseKeyFrameSize(rtc::ArrayView<const uint8_t> frame, uint16_t* width,
                                                uint16_t* height) {
  rtc::BitBuffer reader(frame.data(), frame.size());
  uint32_t marker, profile_low, profile_high;
  if (!reader.ReadBits(&marker, 2) || marker != kFrameMarker || !reader.ReadBits(&profile_low, 1) ||
      !reader.ReadBits(&profile_high, 1)) {
    return false;
  }
  const uint32_t profile = (profile_high << 1) | profile_low;
  if (profile == 3 && !reader.ConsumeBits(1)) return false;  // reserved_zero
  uint32_t show_existing_frame, frame_type;
  if (!reader.ReadBits(&show_existing_frame, 1) || show_existing_frame || !reader.ReadBits(&frame_type, 1) ||
      frame_type != 0 ||         // 0: KEY_FRAME
      !reader.ConsumeBits(2)) {  // show_frame, error_resilient_mode
    return false;
  }
  uint32_t sync_code, color_space;
  if (!reader.ReadBits(&sync_code, 24) || sync_code != kSyncCode) return false;
  // color_config()
  if (profile >= 2 && !reader.ConsumeBits(1)) return false;  // ten_or_twelve_bit
  if (!reader.ReadBits(&color_space, 3)) return false;
  if (color_space != kColorSpaceRgb) {
    if (!reader.ConsumeBits(1)) return false;                                    // color_range
    if ((profile == 1 || profile == 3) && !reader.ConsumeBits(3)) return false;  // subsampling, reserved
  } else if ((profile == 1 || profile == 3) && !reader.ConsumeBits(1)) {
    return false;
  }
  // frame_size()
  uint32_t width_minus_1, height_minus_1;
  if (!reader.ReadBits(&width_minus_1, 16) || !reader.ReadBits(&height_minus_1, 16)) return false;
  *width = static_cast<uint16_t>(width_minus_1 + 1);
  *height = static_cast<uint16_t>(height_minus_1 + 1);
  return *width != 0 && *height != 0;  // 65536 does not fit the record
}

bool VideoRtpDepacketizerVp9::Parse(rtc::ArrayView<const uint8_t> payload, DepacketizedPayload* info,
                                    std::vector<uint8_t>* bitstream) {
  Descriptor descriptor;
  const size_t descriptor_size = ParseDescriptor(payload, &descriptor);
  if (descriptor_size == 0) return false;
  const rtc::ArrayView<const uint8_t> data = payload.subview(descriptor_size);

  *info = DepacketizedPayload();
  info->codec_marks_start = true;
  // Without layer indices there is one spatial layer.
  const bool base_layer = descriptor.vp9.spatial_idx == kNoVp9LayerIdx || descriptor.vp9.spatial_idx == 0;
  info->frame_start = descriptor.beginning_of_layer_frame && base_layer;
  info->key_frame = info->frame_start && !descriptor.vp9.inter_pic_predicted;
  if (descriptor.ss_width != 0 && descriptor.ss_height != 0) {
    info->width = descriptor.ss_width;
    info->height = descriptor.ss_height;
  } else if (info->key_frame) {
    uint16_t width, height;
    if (ParseKeyFrameSize(data, &width, &height)) {
      info->width = width;
      info->height = height;
    }
  }
  bitstream->insert(bitstream->end(), data.begin(), data.end());
  return true;
}

}  // namespace webrtc
