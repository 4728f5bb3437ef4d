/*
 * Parses and writes FIR messages, whose body after the two common SSRCs is a list of fixed-size
 * entries, each with a target SSRC and a sequence number. Parse requires at least one entry, and
 * Create refuses to write a message without one.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/fir.h"

#include <cstring>

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool Fir::Parse(const CommonHeader& packet) {
  if (!ParseCommonFeedback(packet, kPacketType, kFeedbackMessageType)) {
    return false;
  }
  const size_t fci_size = packet.payload_size_bytes() - kCommonFeedbackLength;
  // Rejects an empty list and a partial last entry, so the loop below reads whole entries only.
  if (fci_size < kFciLength || fci_size % kFciLength != 0) return false;
  const uint8_t* fci = packet.payload() + kCommonFeedbackLength;
  // Replaces the entries of an earlier Parse, as each element is overwritten below.
  items_.resize(fci_size / kFciLength);
  for (Request& request : items_) {
    request.ssrc = ReadBigEndian32(fci);
    request.seq_nr = fci[4];
    fci += kFciLength;
  }
  return true;
}

size_t Fir::BlockLength() const { return kHeaderLength + kCommonFeedbackLength + kFciLength * items_.size(); }

bool Fir::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (items_.empty() || !Fits(*index, max_length)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, BlockLength(), buffer, index);
  // RFC 5104: the media SSRC field is not used by FIR and is 0.
  WriteBigEndian32(buffer + *index, sender_ssrc_);
  // Written directly rather than through CreateCommonFeedback, which would send whatever
  // media_ssrc_ holds.
  WriteBigEndian32(buffer + *index + 4, 0);
  *index += kCommonFeedbackLength;
  for (const Request& request : items_) {
    WriteBigEndian32(buffer + *index, request.ssrc);
    buffer[*index + 4] = request.seq_nr;
    // Clears the three bytes after the sequence number, as the caller's buffer may hold old data.
    std::memset(buffer + *index + 5, 0, 3);
    *index += kFciLength;
  }
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
