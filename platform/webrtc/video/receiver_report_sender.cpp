/*
 * Keeps one self-renewing delayed task on the queue: each run posts its successor, then tries to
 * send one report block built from the statistics. A run that cannot send is skipped, not retried
 * early.
 */
#include "video/receiver_report_sender.h"

#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "rtc_base/task_utils/to_queued_task.h"

namespace webrtc {

ReceiverReportSender::ReceiverReportSender(Clock* clock, TaskQueueBase* queue, Transport* transport, RtcpMode mode,
                                           uint32_t local_ssrc, StreamStatistician* statistics)
    : clock_(clock),
      queue_(queue),
      transport_(transport),
      statistics_(statistics),
      mode_(mode),
      local_ssrc_(local_ssrc) {}

void ReceiverReportSender::Start() {
  // The exchange lets one caller through even if calls race; a second chain of tasks would double
  // the report rate.
  if (started_.exchange(true)) return;
  queue_->PostDelayedTask(ToQueuedTask([this] { SendAndReschedule(); }), kIntervalMs);
}

void ReceiverReportSender::SendAndReschedule() {
  // Posted before the checks below, since a return from one of them would otherwise end the
  // reports for good.
  queue_->PostDelayedTask(ToQueuedTask([this] { SendAndReschedule(); }), kIntervalMs);
  if (!network_up_.load() || mode_ == RtcpMode::kOff || transport_ == nullptr) return;
  rtcp::ReportBlock block;
  if (!statistics_->BuildReportBlock(clock_->TimeInMilliseconds(), &block)) return;
  rtcp::ReceiverReport report;
  report.SetSenderSsrc(local_ssrc_);
  report.AddReportBlock(block);
  uint8_t buffer[64];  // header, SSRC and one block: 32 bytes
  size_t length = 0;
  if (!report.Create(buffer, &length, sizeof(buffer))) return;
  transport_->SendRtcp(buffer, length);
}

}  // namespace webrtc
