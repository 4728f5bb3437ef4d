// Reads and writes of RTP and RTCP packet bytes: the RTCP test on the
// second byte (RFC 5761 section 4), big-endian fields, the RTP header length
// bounded by the packet (RFC 3550 section 5.1) and the walk over the
// elements of a one-byte-form header extension (RFC 8285 section 4.2).
//
// Header only, with no dependency but the standard library: the connection
// core and the frame add-on's core (which carries its own copy of what it
// includes) both use it, and nothing ties them at link time.
//
// The readers and writers of fields touch exactly the bytes they name: the
// caller has checked that those lie inside the packet. The functions given a
// packet length read nothing at or past it.
//
// RTP header with a one-byte-form extension (X = 1):
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P|X|  CC   |M|     PT      |       sequence number         |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                           timestamp                           |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                             SSRC                              |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                  CC CSRCs, one word each ...                  |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |       0xBE    |    0xDE       |     length in 32-bit words    |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  ID   |  L    |  L + 1 data bytes ...  |  0 (padding)  | ...  |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#ifndef FERUX_RTP_RTPBYTES_H_
#define FERUX_RTP_RTPBYTES_H_

#include <cstdint>

namespace ferux {
namespace rtp_bytes {

constexpr int kRtpFixedHeaderSize = 12;
constexpr int kCsrcSize = 4;
constexpr int kExtensionHeaderSize = 4;  // profile, length in words
constexpr uint16_t kOneByteExtensionProfile = 0xBEDE;
constexpr uint8_t kFirstRtcpType = 194;  // 192 and 193 stay RTP payload types
constexpr uint8_t kLastRtcpType = 223;
constexpr uint8_t kCsrcCountMask = 0x0F;
constexpr uint8_t kExtensionBit = 0x10;

// Big-endian fields at `at`.
inline uint16_t readBig16(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t readBig24(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  return (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
}
inline uint32_t readBig32(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline void writeBig16(void* at, uint16_t value) {
  auto* b = static_cast<uint8_t*>(at);
  b[0] = static_cast<uint8_t>(value >> 8);
  b[1] = static_cast<uint8_t>(value);
}
inline void writeBig32(void* at, uint32_t value) {
  auto* b = static_cast<uint8_t*>(at);
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
}

// Whether a packet whose second byte is `type` is RTCP (SR and RR among them).
constexpr bool isRtcpType(uint8_t type) { return type >= kFirstRtcpType && type <= kLastRtcpType; }

// Whether the `length` bytes at `data` are RTCP: two bytes at least, and an
// RTCP packet type in the second.
inline bool isRtcp(const void* data, int length) {
  return length >= 2 && isRtcpType(static_cast<const uint8_t*>(data)[1]);
}

// The length of the RTP header at `data`: fixed header, CSRCs and, with X
// set, the extension header and its words. -1 when that header does not lie
// wholly inside `length` bytes. The extension length is read only once the
// extension header is known to be inside.
inline int rtpHeaderLength(const void* data, int length) {
  if (length < kRtpFixedHeaderSize) return -1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  int header = kRtpFixedHeaderSize + kCsrcSize * (bytes[0] & kCsrcCountMask);
  if (bytes[0] & kExtensionBit) {
    if (header + kExtensionHeaderSize > length) return -1;
    header += kExtensionHeaderSize + 4 * readBig16(bytes + header + 2);
  }
  return header <= length ? header : -1;
}

// Calls f(id, element) for each element of the one-byte-form header
// extension of the RTP packet of `length` bytes at `data`, in wire order:
// `element` points at the element's ID/L byte, and its L + 2 bytes lie
// inside the packet. Padding bytes (0) are skipped one by one, and an
// element of ID 0 is passed over. `f` returns true to go on, false to stop.
//
// The walk covers the words that the extension header declares (its last
// byte never starts an element) but ends at the packet's end: at the first
// element that does not fit. Nothing is called when X is clear, when the
// CSRCs and the extension header do not fit in the packet, or when the
// extension has another form (two-byte, RFC 8285 section 4.3) or no words.
// `Byte` is char or uint8_t, const or not, as the caller's buffer is.
template <typename Byte, typename F>
void forEachOneByteExtension(Byte* data, int length, F&& f) {
  static_assert(sizeof(Byte) == 1, "a byte buffer");
  if (length < kRtpFixedHeaderSize) return;
  const auto first = static_cast<uint8_t>(data[0]);
  if (!(first & kExtensionBit)) return;
  const int header = kRtpFixedHeaderSize + kCsrcSize * (first & kCsrcCountMask);
  if (header + kExtensionHeaderSize > length) return;
  if (readBig16(data + header) != kOneByteExtensionProfile) return;
  const int declared = 4 * readBig16(data + header + 2);
  int at = header + kExtensionHeaderSize;
  for (int position = 1; position < declared;) {
    if (at >= length) return;  // the extension claims more than the packet holds
    const auto info = static_cast<uint8_t>(data[at]);
    if (info == 0) {
      ++at;
      ++position;
      continue;
    }
    const int size = (info & 0x0F) + 2;
    if (length - at < size) return;
    const int id = info >> 4;
    if (id != 0 && !f(id, data + at)) return;
    at += size;
    position += size;
  }
}

}  // namespace rtp_bytes
}  // namespace ferux

#endif  // FERUX_RTP_RTPBYTES_H_
