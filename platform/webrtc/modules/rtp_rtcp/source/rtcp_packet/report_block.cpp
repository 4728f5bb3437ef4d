/*
 * Converts single report blocks, and whole lists of them, between fields and their 24-byte wire
 * form. The list functions walk the buffer one block length at a time and leave each block to
 * ReportBlock. Parse and Create use the same byte offsets, so a layout change must be made in
 * both.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/report_block.h"

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {

bool ReportBlock::Parse(const uint8_t* buffer, size_t length) {
  if (length < kLength) return false;
  source_ssrc_ = ReadBigEndian32(&buffer[0]);
  fraction_lost_ = buffer[4];
  cumulative_lost_ = ReadBigEndianSigned24(&buffer[5]);
  extended_high_seq_num_ = ReadBigEndian32(&buffer[8]);
  jitter_ = ReadBigEndian32(&buffer[12]);
  last_sr_ = ReadBigEndian32(&buffer[16]);
  delay_since_last_sr_ = ReadBigEndian32(&buffer[20]);
  return true;
}

void ReportBlock::Create(uint8_t* buffer) const {
  WriteBigEndian32(&buffer[0], source_ssrc_);
  buffer[4] = fraction_lost_;
  // The mask keeps the low 24 bits of the two's complement value, so -1 is written as 0xFFFFFF and
  // read back as -1.
  WriteBigEndian24(&buffer[5], static_cast<uint32_t>(cumulative_lost_) & 0xFFFFFF);
  WriteBigEndian32(&buffer[8], extended_high_seq_num_);
  WriteBigEndian32(&buffer[12], jitter_);
  WriteBigEndian32(&buffer[16], last_sr_);
  WriteBigEndian32(&buffer[20], delay_since_last_sr_);
}

bool ReportBlock::SetCumulativeLost(int32_t cumulative_lost) {
  if (cumulative_lost < kMinCumulativeLost || cumulative_lost > kMaxCumulativeLost) {
    return false;
  }
  cumulative_lost_ = cumulative_lost;
  return true;
}

void ParseReportBlocks(const uint8_t* buffer, size_t count, std::vector<ReportBlock>* blocks) {
  blocks->resize(count);
  for (ReportBlock& block : *blocks) {
    // The result needs no test here: the length passed is exactly the one Parse asks for.
    block.Parse(buffer, ReportBlock::kLength);
    buffer += ReportBlock::kLength;
  }
}

void CreateReportBlocks(const std::vector<ReportBlock>& blocks, uint8_t* buffer, size_t* index) {
  for (const ReportBlock& block : blocks) {
    block.Create(buffer + *index);
    *index += ReportBlock::kLength;
  }
}

}  // namespace rtcp
}  // namespace webrtc
