#include "modules/rtp_rtcp/source/receive_statistics.h"

#include <algorithm>

namespace webrtc {

void StreamStatistician::OnRtpPacket(uint16_t sequence_number, uint32_t rtp_timestamp, int64_t arrival_time_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t seq = unwrapper_.Unwrap(sequence_number);
  ++received_;
  if (!has_packets_) {
    has_packets_ = true;
    base_seq_ = highest_seq_ = seq;
  } else if (seq < base_seq_) {
    base_seq_ = seq;  // reordered ahead of the first one received
    return;
  } else if (seq <= highest_seq_) {
    return;  // late or duplicate: no jitter sample
  }
  highest_seq_ = seq;

  // Appendix A.8: D = (Rj - Ri) - (Sj - Si) in timestamp units. Only
  // differences are taken, so any arrival epoch works; time stamps wrap at
  // 32 bits. Packets of one frame (the same time stamp) give no sample.
  if (has_transit_ && rtp_timestamp != last_rtp_timestamp_) {
    const int64_t arrival_delta = (arrival_time_us - last_arrival_us_) * clock_rate_hz_ / 1000000;
    const int64_t timestamp_delta = static_cast<int32_t>(rtp_timestamp - last_rtp_timestamp_);
    const int64_t d = std::abs(arrival_delta - timestamp_delta);
    jitter_q4_ += d - ((jitter_q4_ + 8) >> 4);
  }
  if (!has_transit_ || rtp_timestamp != last_rtp_timestamp_) {
    has_transit_ = true;
    last_arrival_us_ = arrival_time_us;
    last_rtp_timestamp_ = rtp_timestamp;
  }
}

void StreamStatistician::OnSenderReport(NtpTime ntp, int64_t arrival_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_sr_ = CompactNtp(ntp);
  last_sr_arrival_ms_ = arrival_ms;
}

bool StreamStatistician::BuildReportBlock(int64_t now_ms, rtcp::ReportBlock* block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!has_packets_) return false;
  // Appendix A.3.
  const int64_t expected = highest_seq_ - base_seq_ + 1;
  const int64_t lost = expected - received_;
  const int64_t expected_interval = expected - expected_prior_;
  const int64_t lost_interval = expected_interval - (received_ - received_prior_);
  expected_prior_ = expected;
  received_prior_ = received_;
  const uint8_t fraction = expected_interval <= 0 || lost_interval <= 0
                               ? 0
                               : static_cast<uint8_t>(std::min<int64_t>(255, (lost_interval << 8) / expected_interval));

  *block = rtcp::ReportBlock();
  block->SetMediaSsrc(ssrc_);
  block->SetFractionLost(fraction);
  block->SetCumulativeLost(static_cast<int32_t>(
      std::clamp<int64_t>(lost, rtcp::ReportBlock::kMinCumulativeLost, rtcp::ReportBlock::kMaxCumulativeLost)));
  // Cycles in the high 16 bits, counted from the first number received.
  block->SetExtHighestSeqNum(static_cast<uint32_t>(highest_seq_));
  block->SetJitter(static_cast<uint32_t>(jitter_q4_ >> 4));
  if (last_sr_ != 0) {
    block->SetLastSr(last_sr_);
    // DLSR in 1/65536 seconds.
    const int64_t delay_ms = std::max<int64_t>(0, now_ms - last_sr_arrival_ms_);
    block->SetDelayLastSr(static_cast<uint32_t>(delay_ms * 65536 / 1000));
  }
  return true;
}

}  // namespace webrtc
