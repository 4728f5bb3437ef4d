// H.264 NAL unit basics (ITU-T H.264, section 7.3.1, and RFC 6184 for the
// RTP packet types): NAL unit types, Annex B start-code scanning and the
// removal of emulation-prevention bytes.
//
//   +---------------+
//   |0|1|2|3|4|5|6|7|
//   +-+-+-+-+-+-+-+-+
//   |F|NRI|  Type   |   NAL unit header
//   +---------------+
#ifndef PLATFORM_WEBRTC_COMMON_VIDEO_H264_H264_COMMON_H_
#define PLATFORM_WEBRTC_COMMON_VIDEO_H264_H264_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {
namespace H264 {

enum NaluType : uint8_t {
  kSlice = 1,
  kIdr = 5,
  kSei = 6,
  kSps = 7,
  kPps = 8,
  kAud = 9,
  kEndOfSequence = 10,
  kEndOfStream = 11,
  kFiller = 12,
  kStapA = 24,  // RFC 6184 aggregation packet
  kFuA = 28,    // RFC 6184 fragmentation unit
};

constexpr uint8_t kNaluTypeMask = 0x1F;
constexpr size_t kNaluHeaderSize = 1;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

inline NaluType ParseNaluType(uint8_t header_byte) { return static_cast<NaluType>(header_byte & kNaluTypeMask); }

// One NAL unit in an Annex B byte stream: where its start code begins, and
// its bytes after the start code.
struct NaluIndex {
  size_t start_offset;
  size_t payload_start_offset;
  size_t payload_size;
};

// The NAL units of an Annex B stream with 3- or 4-byte start codes. Bytes
// before the first start code are skipped.
std::vector<NaluIndex> FindNaluIndices(const uint8_t* buffer, size_t buffer_size);

// Appends one NAL unit to an Annex B stream, after a 4-byte start code.
inline void AppendNaluAnnexB(const uint8_t* nalu, size_t size, std::vector<uint8_t>* bitstream) {
  bitstream->insert(bitstream->end(), kStartCode, kStartCode + sizeof(kStartCode));
  bitstream->insert(bitstream->end(), nalu, nalu + size);
}

// The RBSP of a NAL unit's bytes: every 0x03 that follows two zero bytes
// (emulation prevention, section 7.4.1) removed.
std::vector<uint8_t> ParseRbsp(const uint8_t* data, size_t length);
// The same for the first RBSP bytes only, for fields near the start of a
// NAL unit: at most `capacity` bytes into `out`; returns their count.
size_t ParseRbspPrefix(const uint8_t* data, size_t length, uint8_t* out, size_t capacity);

}  // namespace H264
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_COMMON_VIDEO_H264_H264_COMMON_H_
