// An RTP packet (RFC 3550, section 5.1) with RFC 8285 header extensions,
// held in the packet's own buffer. Parse copies a datagram in and indexes its
// extension elements; the builder writes the header, CSRCs, extension
// elements, payload and padding in wire order into the same buffer.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P|X|  CC   |M|     PT      |       sequence number         |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                           timestamp                           |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |           synchronization source (SSRC) identifier            |
//   +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
//   |            contributing source (CSRC) identifiers             |
//   |                             ....                              |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  0xBEDE (one-byte) or 0x100X  |     length in 32-bit words    |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                      extension elements                       |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                     payload ... | padding ... | padding count |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// Not thread-safe: one thread uses a packet at a time.
#ifndef MODULES_RTP_RTCP_SOURCE_RTP_PACKET_H_
#define MODULES_RTP_RTCP_SOURCE_RTP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class RtpPacket {
 public:
  using ExtensionType = RTPExtensionType;
  using ExtensionManager = RtpHeaderExtensionMap;

  static constexpr size_t kFixedHeaderSize = 12;
  static constexpr size_t kDefaultCapacity = 1500;
  static constexpr size_t kMaxCsrcs = 15;

  // A packet with an empty header (version 2, all fields 0) and no
  // extension ids. The buffer holds `capacity` bytes; building never grows
  // it, Parse grows it for a larger datagram.
  RtpPacket();
  explicit RtpPacket(const ExtensionManager* extensions, size_t capacity = kDefaultCapacity);

  // Copies `size` bytes in and checks them: version 2, CSRCs, extension
  // block and padding inside the buffer, every extension element inside its
  // block. Unknown elements, extension padding and RTP padding stay in the
  // buffer as they came. On failure returns false and the packet is empty.
  bool Parse(const uint8_t* buffer, size_t size);
  bool Parse(rtc::ArrayView<const uint8_t> packet) { return Parse(packet.data(), packet.size()); }

  // Takes another id mapping; elements already in the packet are looked up
  // by id, so they are found under their new types.
  void IdentifyExtensions(const ExtensionManager& extensions) { extensions_ = extensions; }

  // Back to an empty header; the extension ids stay.
  void Clear();

  // Header fields, read from and written to the buffer.
  bool Marker() const { return (buffer_[1] & 0x80) != 0; }
  uint8_t PayloadType() const { return buffer_[1] & 0x7F; }
  uint16_t SequenceNumber() const;
  uint32_t Timestamp() const;
  uint32_t Ssrc() const;
  std::vector<uint32_t> Csrcs() const;
  void SetMarker(bool marker_bit);
  void SetPayloadType(uint8_t payload_type);
  void SetSequenceNumber(uint16_t seq_no);
  void SetTimestamp(uint32_t timestamp);
  void SetSsrc(uint32_t ssrc);
  // Only on a packet without extensions and payload; at most 15 CSRCs.
  // Returns false, changing nothing, otherwise.
  bool SetCsrcs(const std::vector<uint32_t>& csrcs);

  // The whole packet and its parts.
  const uint8_t* data() const { return buffer_.data(); }
  size_t size() const { return size_; }
  size_t capacity() const { return buffer_.size(); }
  size_t headers_size() const { return payload_offset_; }
  size_t payload_size() const { return payload_size_; }
  size_t padding_size() const { return padding_size_; }
  rtc::ArrayView<const uint8_t> payload() const {
    return rtc::ArrayView<const uint8_t>(buffer_.data() + payload_offset_, payload_size_);
  }

  // Typed extension access through the id mapping.
  template <typename Extension>
  bool HasExtension() const {
    return FindElement(extensions_.GetId(Extension::kId)) != nullptr;
  }
  template <typename Extension, typename... Values>
  bool GetExtension(Values... values) const {
    return Extension::Parse(FindExtension(Extension::kId), values...);
  }
  template <typename Extension, typename... Values>
  bool SetExtension(const Values&... values) {
    rtc::ArrayView<uint8_t> element = AllocateExtension(Extension::kId, Extension::ValueSize(values...));
    return !element.empty() && Extension::Write(element, values...);
  }

  // The data of the element registered for `type`; empty when absent.
  rtc::ArrayView<const uint8_t> FindExtension(ExtensionType type) const;

  // Room for the element of `type` with `length` (1 to 255) data bytes:
  // - an element with that id already in the packet is returned when its
  //   length equals `length`, else refused;
  // - otherwise refused when the packet has a payload or padding;
  // - a packet in one-byte form grants ids 1 to 14 and lengths 1 to 16 only;
  //   a packet without extensions takes the one-byte form when the element
  //   fits it and the two-byte form otherwise.
  // A new element is zero-filled. Refused (type not registered, no room,
  // rules above): an empty view.
  rtc::ArrayView<uint8_t> AllocateExtension(ExtensionType type, size_t length);

  // The same by raw id (1 to 255), for elements without a registered type.
  rtc::ArrayView<uint8_t> AllocateRawExtension(int id, size_t length);
  rtc::ArrayView<const uint8_t> GetRawExtension(int id) const;

  // Sets the payload length (the bytes follow the headers) and drops any
  // padding. Returns the payload to write, nullptr beyond capacity.
  uint8_t* SetPayloadSize(size_t size_bytes);
  // The same, with the payload zero-filled.
  uint8_t* AllocatePayload(size_t size_bytes);
  // Appends `padding_bytes` (0 to 255) of padding after the payload, the
  // last byte holding the count. False beyond capacity.
  bool SetPadding(size_t padding_bytes);

 private:
  // Form of the extension block. kOpaque: a block this packet can read past
  // but not add to (unknown profile, or elements after the reserved id 15).
  enum class ExtensionMode : uint8_t { kNone, kOneByte, kTwoByte, kOpaque };

  struct ExtensionInfo {
    uint8_t id;
    uint8_t length;
    uint32_t offset;  // Of the element data, from the packet start.
  };

  void ResetState();  // Forgets the layout; leaves the bytes alone.
  size_t CsrcsEnd() const;
  const ExtensionInfo* FindElement(int id) const;
  bool ParseExtensionBlock(const uint8_t* block, size_t block_size, size_t block_offset, uint16_t profile);

  // Owned.
  ExtensionManager extensions_;
  std::vector<uint8_t> buffer_;          // Sized to the capacity.
  std::vector<ExtensionInfo> elements_;  // In wire order.

  // State of the bytes in `buffer_`.
  size_t size_;
  size_t payload_offset_;
  size_t payload_size_;
  size_t padding_size_;
  ExtensionMode extension_mode_;
  size_t extensions_size_;  // Element bytes in the block, padding excluded.
};

}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTP_PACKET_H_
