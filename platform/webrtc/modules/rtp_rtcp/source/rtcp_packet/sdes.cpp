/*
 * Reads and writes lists of SSRC and CNAME pairs, each in a chunk padded to 32 bits. Parse walks
 * the chunks and their items by a byte position. ChunkLength gives the padded size that both
 * BlockLength and Create rely on, so the announced and the written lengths agree.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/sdes.h"

#include <cstring>

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {
namespace {

constexpr uint8_t kTerminatorTag = 0;
constexpr uint8_t kCnameTag = 1;
constexpr size_t kChunkBaseLength = 4;   // The SSRC.
constexpr size_t kItemHeaderLength = 2;  // Type and length.

// SSRC, one CNAME item, the terminator, padding to 32 bits.
size_t ChunkLength(const Sdes::Chunk& chunk) {
  // In the sum below, 1 is the terminator and 3 rounds up. A five-byte CNAME takes 7 + 1 = 8
  // bytes, 12 with the SSRC; a six-byte one takes 9, rounded to 12, so 16.
  size_t items = chunk.cname.empty() ? 0 : kItemHeaderLength + chunk.cname.size();
  return kChunkBaseLength + ((items + 1 + 3) & ~size_t{3});
}

}  // namespace

bool Sdes::Parse(const CommonHeader& packet) {
  if (packet.type() != kPacketType) return false;
  const uint8_t* p = packet.payload();
  const size_t size = packet.payload_size_bytes();
  // Filled locally and moved into chunks_ at the end, so a refused packet keeps the earlier
  // chunks.
  std::vector<Chunk> chunks(packet.count());
  size_t pos = 0;
  for (Chunk& chunk : chunks) {
    // pos does not exceed size here, so the unsigned subtraction cannot wrap.
    if (size - pos < kChunkBaseLength) return false;
    chunk.ssrc = ReadBigEndian32(p + pos);
    pos += kChunkBaseLength;
    chunk.cname.clear();
    // Items until the terminator.
    while (true) {
      if (pos >= size) return false;
      // Tested before the item header is required, because the terminator is one byte without a
      // length.
      if (p[pos] == kTerminatorTag) break;
      if (size - pos < kItemHeaderLength) return false;
      uint8_t tag = p[pos];
      size_t length = p[pos + 1];
      pos += kItemHeaderLength;
      if (size - pos < length) return false;
      if (tag == kCnameTag) {
        // If a chunk repeats the CNAME item, the last one wins.
        chunk.cname.assign(reinterpret_cast<const char*>(p + pos), length);
      }
      pos += length;
    }
    // The terminator and the padding up to the next 32-bit boundary.
    pos = (pos + 1 + 3) & ~size_t{3};
    if (pos > size) return false;
  }
  chunks_ = std::move(chunks);
  return true;
}

bool Sdes::AddCName(uint32_t ssrc, const std::string& cname) {
  // Both limits come from the wire: a five-bit chunk count and a one-byte item length.
  if (chunks_.size() >= kMaxNumberOfChunks || cname.size() > kMaxCnameLength) {
    return false;
  }
  chunks_.push_back({ssrc, cname});
  return true;
}

size_t Sdes::BlockLength() const {
  size_t length = kHeaderLength;
  for (const Chunk& chunk : chunks_) length += ChunkLength(chunk);
  return length;
}

bool Sdes::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (!Fits(*index, max_length)) return false;
  CreateHeader(chunks_.size(), kPacketType, BlockLength(), buffer, index);
  for (const Chunk& chunk : chunks_) {
    uint8_t* p = buffer + *index;
    size_t length = ChunkLength(chunk);
    std::memset(p, 0, length);  // Terminator and padding.
    WriteBigEndian32(p, chunk.ssrc);
    if (!chunk.cname.empty()) {
      p[4] = kCnameTag;
      p[5] = static_cast<uint8_t>(chunk.cname.size());
      std::memcpy(p + 6, chunk.cname.data(), chunk.cname.size());
    }
    *index += length;
  }
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
