/*
 * Reads and writes a sender report: the SSRC, NTP and RTP timestamps and send counters in a fixed
 * 24-byte part, then report blocks. Parse and Create use the same offsets in that part and leave
 * the blocks to the shared list functions. Parse replaces the stored blocks; AddReportBlock
 * appends to them.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool SenderReport::Parse(const CommonHeader& packet) {
  const size_t count = packet.count();
  // Covers the fixed part and the announced blocks at once, since the reads below do no checks.
  // One block needs 24 + 24 = 48 bytes.
  if (packet.type() != kPacketType || packet.payload_size_bytes() < kSenderBaseLength + count * ReportBlock::kLength) {
    return false;
  }
  const uint8_t* p = packet.payload();
  sender_ssrc_ = ReadBigEndian32(&p[0]);
  ntp_ = NtpTime(ReadBigEndian64(&p[4]));
  rtp_timestamp_ = ReadBigEndian32(&p[12]);
  sender_packet_count_ = ReadBigEndian32(&p[16]);
  sender_octet_count_ = ReadBigEndian32(&p[20]);
  ParseReportBlocks(p + kSenderBaseLength, count, &report_blocks_);
  return true;
}

bool SenderReport::AddReportBlock(const ReportBlock& block) {
  // The header's count field has five bits, so a 32nd block could not be announced.
  if (report_blocks_.size() >= kMaxNumberOfReportBlocks) return false;
  report_blocks_.push_back(block);
  return true;
}

size_t SenderReport::BlockLength() const {
  return kHeaderLength + kSenderBaseLength + report_blocks_.size() * ReportBlock::kLength;
}

bool SenderReport::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (!Fits(*index, max_length)) return false;
  CreateHeader(report_blocks_.size(), kPacketType, BlockLength(), buffer, index);
  uint8_t* p = buffer + *index;
  WriteBigEndian32(&p[0], sender_ssrc_);
  WriteBigEndian64(&p[4], static_cast<uint64_t>(ntp_));
  WriteBigEndian32(&p[12], rtp_timestamp_);
  WriteBigEndian32(&p[16], sender_packet_count_);
  WriteBigEndian32(&p[20], sender_octet_count_);
  *index += kSenderBaseLength;
  CreateReportBlocks(report_blocks_, buffer, index);
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
