#include "video/transport_feedback_sender.h"

#include <algorithm>

#include "rtc_base/logging.h"

namespace webrtc {
namespace {

// A report is closed once it passes this size; one more packet adds at
// most a few chunks (a long run of lost numbers) and a 2-byte delta.
constexpr size_t kMaxReportBytes = 1200;
constexpr size_t kReportSlackBytes = 64;

}  // namespace

TransportFeedbackSender::TransportFeedbackSender(Clock* clock, Transport* transport, uint32_t local_ssrc,
                                                 uint32_t media_ssrc)
    : clock_(clock), transport_(transport), local_ssrc_(local_ssrc), media_ssrc_(media_ssrc) {
  feedback_.SetSenderSsrc(local_ssrc_);
  feedback_.SetMediaSsrc(media_ssrc_);
}

void TransportFeedbackSender::OnPacket(uint16_t sequence_number, int64_t arrival_time_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t seq = unwrapper_.Unwrap(sequence_number);
  if (pending_.size() < kMaxPendingPackets) pending_.emplace_back(seq, arrival_time_us);
}

int64_t TransportFeedbackSender::TimeUntilNextProcess() {
  if (last_process_ms_ < 0) return kIntervalMs;
  return std::max<int64_t>(0, last_process_ms_ + kIntervalMs - clock_->TimeInMilliseconds());
}

void TransportFeedbackSender::Process() {
  last_process_ms_ = clock_->TimeInMilliseconds();
  reporting_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(reporting_, pending_);
  }
  if (reporting_.empty()) return;
  // Number order; a duplicate keeps its first arrival.
  std::stable_sort(reporting_.begin(), reporting_.end(),
                   [](const Arrival& a, const Arrival& b) { return a.first < b.first; });
  if (!has_reported_) {
    has_reported_ = true;
    next_seq_ = reporting_.front().first;
  }
  bool open = false;  // feedback_ holds a report not yet sent
  for (const Arrival& arrival : reporting_) {
    if (arrival.first < next_seq_) continue;  // reported already (or a duplicate)
    const uint16_t seq = static_cast<uint16_t>(arrival.first);
    const bool added =
        open && feedback_.BlockLength() <= kMaxReportBytes && feedback_.AddReceivedPacket(seq, arrival.second);
    if (!added) {
      if (open) Send(feedback_);
      // A new report starts at the first number not yet reported.
      feedback_.SetBase(static_cast<uint16_t>(next_seq_), arrival.second);
      open = true;
      // The first delta is under 64 ms; the gap since the last reported
      // number exceeds one report only after packets were dropped over
      // kMaxPendingPackets: the report then starts at this packet.
      if (!feedback_.AddReceivedPacket(seq, arrival.second)) {
        feedback_.SetBase(seq, arrival.second);
        feedback_.AddReceivedPacket(seq, arrival.second);
      }
    }
    next_seq_ = arrival.first + 1;
  }
  if (open) Send(feedback_);
}

void TransportFeedbackSender::Send(rtcp::TransportFeedback& feedback) {
  if (!network_up_.load() || transport_ == nullptr) return;
  // Counts the reports sent, so that the sender can tell one lost.
  feedback.SetFeedbackSequenceNumber(feedback_count_);
  uint8_t buffer[kMaxReportBytes + kReportSlackBytes];
  size_t length = 0;
  if (!feedback.Create(buffer, &length, sizeof(buffer))) {
    RTC_LOG(LS_WARNING) << "Transport feedback of " << feedback.GetPacketStatusCount() << " packets not built";
    return;
  }
  ++feedback_count_;
  transport_->SendRtcp(buffer, length);
}

}  // namespace webrtc
