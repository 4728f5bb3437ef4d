#include "modules/rtp_rtcp/source/rtp_packet.h"

#include <cstring>

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace {

constexpr uint8_t kRtpVersion = 2;
constexpr uint8_t kPaddingBit = 0x20;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kCsrcCountMask = 0x0F;
constexpr size_t kExtensionHeaderSize = 4;
constexpr uint16_t kOneByteProfile = 0xBEDE;
constexpr uint16_t kTwoByteProfile = 0x1000;
constexpr uint16_t kTwoByteProfileMask = 0xFFF0;  // Low 4 bits: appbits.
constexpr uint8_t kOneByteReservedId = 15;
constexpr size_t kOneByteElementHeader = 1;
constexpr size_t kTwoByteElementHeader = 2;
constexpr size_t kMaxElementLength = 255;
constexpr size_t kInitialElementSlots = 16;

}  // namespace

RtpPacket::RtpPacket() : RtpPacket(nullptr, kDefaultCapacity) {}

RtpPacket::RtpPacket(const ExtensionManager* extensions, size_t capacity)
    : buffer_(capacity < kFixedHeaderSize ? kFixedHeaderSize : capacity) {
  if (extensions) extensions_ = *extensions;
  elements_.reserve(kInitialElementSlots);
  Clear();
}

void RtpPacket::Clear() {
  std::memset(buffer_.data(), 0, kFixedHeaderSize);
  buffer_[0] = kRtpVersion << 6;
  ResetState();
}

void RtpPacket::ResetState() {
  size_ = kFixedHeaderSize;
  payload_offset_ = kFixedHeaderSize;
  payload_size_ = 0;
  padding_size_ = 0;
  extension_mode_ = ExtensionMode::kNone;
  extensions_size_ = 0;
  elements_.clear();
}

bool RtpPacket::Parse(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kFixedHeaderSize || (data[0] >> 6) != kRtpVersion) {
    Clear();
    return false;
  }
  ResetState();
  if (size > buffer_.size()) buffer_.resize(size);
  std::memmove(buffer_.data(), data, size);
  const uint8_t* packet = buffer_.data();

  size_t offset = CsrcsEnd();
  if (offset > size) {
    Clear();
    return false;
  }
  if (packet[0] & kExtensionBit) {
    if (size - offset < kExtensionHeaderSize) {
      Clear();
      return false;
    }
    uint16_t profile = ReadBigEndian16(packet + offset);
    size_t block_size = 4 * size_t{ReadBigEndian16(packet + offset + 2)};
    offset += kExtensionHeaderSize;
    if (size - offset < block_size || !ParseExtensionBlock(packet + offset, block_size, offset, profile)) {
      Clear();
      return false;
    }
    offset += block_size;
  }
  size_t padding = 0;
  if (packet[0] & kPaddingBit) {
    // The last byte counts the padding, itself included.
    padding = size > offset ? packet[size - 1] : 0;
    if (padding == 0 || padding > size - offset) {
      Clear();
      return false;
    }
  }
  size_ = size;
  payload_offset_ = offset;
  padding_size_ = padding;
  payload_size_ = size - offset - padding;
  return true;
}

bool RtpPacket::ParseExtensionBlock(const uint8_t* block, size_t block_size, size_t block_offset, uint16_t profile) {
  size_t element_header;
  if (profile == kOneByteProfile) {
    extension_mode_ = ExtensionMode::kOneByte;
    element_header = kOneByteElementHeader;
  } else if ((profile & kTwoByteProfileMask) == kTwoByteProfile) {
    extension_mode_ = ExtensionMode::kTwoByte;
    element_header = kTwoByteElementHeader;
  } else {
    // Another profile's block: kept as it is, nothing in it is ours.
    extension_mode_ = ExtensionMode::kOpaque;
    extensions_size_ = block_size;
    return true;
  }
  size_t pos = 0;
  while (pos < block_size) {
    if (block[pos] == 0) {  // Padding between or after elements.
      ++pos;
      continue;
    }
    uint8_t id;
    size_t length;
    if (extension_mode_ == ExtensionMode::kOneByte) {
      id = block[pos] >> 4;
      length = (block[pos] & 0x0F) + 1u;
      if (id == kOneByteReservedId) {
        // RFC 8285: stop reading the block at id 15; keep its bytes.
        extension_mode_ = ExtensionMode::kOpaque;
        extensions_size_ = block_size;
        return true;
      }
    } else {
      if (block_size - pos < element_header) return false;
      id = block[pos];
      length = block[pos + 1];
    }
    if (block_size - pos - element_header < length) return false;
    // Id 0 is reserved (RFC 8285): skipped like padding, never found.
    if (id != 0) {
      elements_.push_back(
          {id, static_cast<uint8_t>(length), static_cast<uint32_t>(block_offset + pos + element_header)});
    }
    pos += element_header + length;
    extensions_size_ = pos;
  }
  return true;
}

uint16_t RtpPacket::SequenceNumber() const { return ReadBigEndian16(&buffer_[2]); }

uint32_t RtpPacket::Timestamp() const { return ReadBigEndian32(&buffer_[4]); }

uint32_t RtpPacket::Ssrc() const { return ReadBigEndian32(&buffer_[8]); }

std::vector<uint32_t> RtpPacket::Csrcs() const {
  size_t count = buffer_[0] & kCsrcCountMask;
  std::vector<uint32_t> csrcs(count);
  for (size_t i = 0; i < count; ++i) {
    csrcs[i] = ReadBigEndian32(&buffer_[kFixedHeaderSize + 4 * i]);
  }
  return csrcs;
}

void RtpPacket::SetMarker(bool marker_bit) {
  buffer_[1] = static_cast<uint8_t>((buffer_[1] & 0x7F) | (marker_bit << 7));
}

void RtpPacket::SetPayloadType(uint8_t payload_type) {
  buffer_[1] = static_cast<uint8_t>((buffer_[1] & 0x80) | (payload_type & 0x7F));
}

void RtpPacket::SetSequenceNumber(uint16_t seq_no) { WriteBigEndian16(&buffer_[2], seq_no); }

void RtpPacket::SetTimestamp(uint32_t timestamp) { WriteBigEndian32(&buffer_[4], timestamp); }

void RtpPacket::SetSsrc(uint32_t ssrc) { WriteBigEndian32(&buffer_[8], ssrc); }

bool RtpPacket::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  if (csrcs.size() > kMaxCsrcs || extension_mode_ != ExtensionMode::kNone || size_ != payload_offset_ ||
      kFixedHeaderSize + 4 * csrcs.size() > buffer_.size()) {
    return false;
  }
  buffer_[0] = static_cast<uint8_t>((buffer_[0] & ~kCsrcCountMask) | csrcs.size());
  for (size_t i = 0; i < csrcs.size(); ++i) {
    WriteBigEndian32(&buffer_[kFixedHeaderSize + 4 * i], csrcs[i]);
  }
  size_ = payload_offset_ = kFixedHeaderSize + 4 * csrcs.size();
  return true;
}

size_t RtpPacket::CsrcsEnd() const { return kFixedHeaderSize + 4 * static_cast<size_t>(buffer_[0] & kCsrcCountMask); }

const RtpPacket::ExtensionInfo* RtpPacket::FindElement(int id) const {
  if (id == RtpHeaderExtensionMap::kInvalidId) return nullptr;
  for (const ExtensionInfo& e : elements_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

rtc::ArrayView<const uint8_t> RtpPacket::FindExtension(ExtensionType type) const {
  return GetRawExtension(extensions_.GetId(type));
}

rtc::ArrayView<const uint8_t> RtpPacket::GetRawExtension(int id) const {
  const ExtensionInfo* e = FindElement(id);
  if (e == nullptr) return rtc::ArrayView<const uint8_t>();
  return rtc::ArrayView<const uint8_t>(buffer_.data() + e->offset, e->length);
}

rtc::ArrayView<uint8_t> RtpPacket::AllocateExtension(ExtensionType type, size_t length) {
  int id = extensions_.GetId(type);
  if (id == RtpHeaderExtensionMap::kInvalidId) return rtc::ArrayView<uint8_t>();
  return AllocateRawExtension(id, length);
}

rtc::ArrayView<uint8_t> RtpPacket::AllocateRawExtension(int id, size_t length) {
  // Zero-length elements (two-byte form only) are not offered: their room
  // would be indistinguishable from a refusal.
  if (id < RtpExtension::kMinId || id > RtpExtension::kMaxId || length == 0 || length > kMaxElementLength) {
    return rtc::ArrayView<uint8_t>();
  }
  if (const ExtensionInfo* e = FindElement(id)) {
    if (e->length != length) return rtc::ArrayView<uint8_t>();
    return rtc::ArrayView<uint8_t>(buffer_.data() + e->offset, e->length);
  }
  // A new element would move the payload: refused once there is one.
  if (size_ != payload_offset_) return rtc::ArrayView<uint8_t>();

  bool fits_one_byte =
      id <= RtpExtension::kOneByteHeaderExtensionMaxId && length <= RtpExtension::kOneByteHeaderExtensionMaxValueSize;
  ExtensionMode mode = extension_mode_;
  if (mode == ExtensionMode::kNone) {
    mode = fits_one_byte ? ExtensionMode::kOneByte : ExtensionMode::kTwoByte;
  } else if (mode == ExtensionMode::kOpaque || (mode == ExtensionMode::kOneByte && !fits_one_byte)) {
    return rtc::ArrayView<uint8_t>();
  }
  size_t element_header = mode == ExtensionMode::kOneByte ? kOneByteElementHeader : kTwoByteElementHeader;
  size_t block_offset = CsrcsEnd() + kExtensionHeaderSize;
  size_t used = extensions_size_ + element_header + length;
  size_t block_size = (used + 3) & ~size_t{3};
  size_t new_size = block_offset + block_size;
  if (new_size > buffer_.size()) return rtc::ArrayView<uint8_t>();

  if (extension_mode_ == ExtensionMode::kNone) {
    buffer_[0] |= kExtensionBit;
    WriteBigEndian16(&buffer_[CsrcsEnd()], mode == ExtensionMode::kOneByte ? kOneByteProfile : kTwoByteProfile);
  }
  WriteBigEndian16(&buffer_[CsrcsEnd() + 2], static_cast<uint16_t>(block_size / 4));
  uint8_t* element = &buffer_[block_offset + extensions_size_];
  if (mode == ExtensionMode::kOneByte) {
    element[0] = static_cast<uint8_t>((id << 4) | (length - 1));
  } else {
    element[0] = static_cast<uint8_t>(id);
    element[1] = static_cast<uint8_t>(length);
  }
  // Zero the data and the block padding behind it.
  uint8_t* value = element + element_header;
  std::memset(value, 0, buffer_.data() + new_size - value);

  elements_.push_back(
      {static_cast<uint8_t>(id), static_cast<uint8_t>(length), static_cast<uint32_t>(value - buffer_.data())});
  extension_mode_ = mode;
  extensions_size_ = used;
  size_ = payload_offset_ = new_size;
  return rtc::ArrayView<uint8_t>(value, length);
}

uint8_t* RtpPacket::SetPayloadSize(size_t size_bytes) {
  if (size_bytes > buffer_.size() - payload_offset_) return nullptr;
  buffer_[0] &= ~kPaddingBit;
  payload_size_ = size_bytes;
  padding_size_ = 0;
  size_ = payload_offset_ + size_bytes;
  return buffer_.data() + payload_offset_;
}

uint8_t* RtpPacket::AllocatePayload(size_t size_bytes) {
  uint8_t* payload = SetPayloadSize(size_bytes);
  if (payload) std::memset(payload, 0, size_bytes);
  return payload;
}

bool RtpPacket::SetPadding(size_t padding_bytes) {
  size_t padding_offset = payload_offset_ + payload_size_;
  if (padding_bytes > 255 || padding_bytes > buffer_.size() - padding_offset) {
    return false;
  }
  padding_size_ = padding_bytes;
  size_ = padding_offset + padding_bytes;
  if (padding_bytes == 0) {
    buffer_[0] &= ~kPaddingBit;
    return true;
  }
  buffer_[0] |= kPaddingBit;
  std::memset(&buffer_[padding_offset], 0, padding_bytes - 1);
  buffer_[size_ - 1] = static_cast<uint8_t>(padding_bytes);
  return true;
}

}  // namespace webrtc
