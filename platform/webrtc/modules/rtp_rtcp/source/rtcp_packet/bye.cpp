/*
 * Parses and writes BYE packets: a list of SSRCs with the sender's first, then an optional reason
 * prefixed by its length. The setters keep the limits that the five-bit count and the one-byte
 * length impose, so Create only has to check the space.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/bye.h"

#include <cstring>

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool Bye::Parse(const CommonHeader& packet) {
  if (packet.type() != kPacketType) return false;
  const uint8_t* p = packet.payload();
  const size_t size = packet.payload_size_bytes();
  const size_t src_count = packet.count();
  if (size < 4 * src_count) return false;
  // Held locally until the length checks pass, so a rejected packet leaves the object's fields as
  // they were.
  std::string reason;
  const size_t reason_offset = 4 * src_count;
  if (size > reason_offset) {
    size_t length = p[reason_offset];
    // At least the length byte is present here, so the subtraction cannot wrap.
    if (size - reason_offset - 1 < length) return false;
    reason.assign(reinterpret_cast<const char*>(p + reason_offset + 1), length);
  }
  // A count of 0 is accepted and gives sender SSRC 0 and no CSRCs.
  sender_ssrc_ = src_count > 0 ? ReadBigEndian32(p) : 0;
  csrcs_.resize(src_count > 0 ? src_count - 1 : 0);
  for (size_t i = 0; i < csrcs_.size(); ++i) {
    csrcs_[i] = ReadBigEndian32(p + 4 * (i + 1));
  }
  reason_ = std::move(reason);
  return true;
}

bool Bye::SetCsrcs(std::vector<uint32_t> csrcs) {
  if (csrcs.size() > kMaxNumberOfCsrcs) return false;
  csrcs_ = std::move(csrcs);
  return true;
}

bool Bye::SetReason(std::string reason) {
  if (reason.size() > kMaxReasonLength) return false;
  reason_ = std::move(reason);
  return true;
}

size_t Bye::BlockLength() const {
  size_t src_count = 1 + csrcs_.size();
  // Length byte plus text, rounded up to a whole word: a 3-byte reason takes 4 bytes, a 5-byte one
  // takes 8.
  size_t reason_size = reason_.empty() ? 0 : ((1 + reason_.size() + 3) & ~size_t{3});
  return kHeaderLength + 4 * src_count + reason_size;
}

bool Bye::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (!Fits(*index, max_length)) return false;
  // Taken before CreateHeader moves *index, as the padding below runs up to this position.
  const size_t end = *index + BlockLength();
  CreateHeader(1 + csrcs_.size(), kPacketType, BlockLength(), buffer, index);
  WriteBigEndian32(buffer + *index, sender_ssrc_);
  *index += 4;
  for (uint32_t csrc : csrcs_) {
    WriteBigEndian32(buffer + *index, csrc);
    *index += 4;
  }
  if (!reason_.empty()) {
    buffer[*index] = static_cast<uint8_t>(reason_.size());
    std::memcpy(buffer + *index + 1, reason_.data(), reason_.size());
    *index += 1 + reason_.size();
    std::memset(buffer + *index, 0, end - *index);  // Pad to 32 bits.
    *index = end;
  }
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
