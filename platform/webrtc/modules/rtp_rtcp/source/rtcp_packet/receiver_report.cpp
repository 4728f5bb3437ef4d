/*
 * Reads and writes a receiver report: the sender's SSRC, then report blocks whose bytes are left
 * to ParseReportBlocks and CreateReportBlocks. Parse replaces the stored blocks, while
 * AddReportBlock appends one. Create takes the header's count from the stored blocks.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool ReceiverReport::Parse(const CommonHeader& packet) {
  const size_t count = packet.count();
  // Must precede the reads, as ParseReportBlocks does not check the length itself. Two blocks need
  // 4 + 2 * 24 = 52 bytes.
  if (packet.type() != kPacketType || packet.payload_size_bytes() < kRrBaseLength + count * ReportBlock::kLength) {
    return false;
  }
  const uint8_t* p = packet.payload();
  sender_ssrc_ = ReadBigEndian32(p);
  ParseReportBlocks(p + kRrBaseLength, count, &report_blocks_);
  return true;
}

bool ReceiverReport::AddReportBlock(const ReportBlock& block) {
  if (report_blocks_.size() >= kMaxNumberOfReportBlocks) return false;
  report_blocks_.push_back(block);
  return true;
}

size_t ReceiverReport::BlockLength() const {
  return kHeaderLength + kRrBaseLength + report_blocks_.size() * ReportBlock::kLength;
}

bool ReceiverReport::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (!Fits(*index, max_length)) return false;
  CreateHeader(report_blocks_.size(), kPacketType, BlockLength(), buffer, index);
  WriteBigEndian32(buffer + *index, sender_ssrc_);
  *index += kRrBaseLength;
  CreateReportBlocks(report_blocks_, buffer, index);
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
