/*
 * Limits how often a PLI leaves: a request either sends at once or schedules one delayed send. The
 * interval runs from the last PLI that was built, so an attempt that returns early does not start
 * a new one. The pacing state needs no lock because it is used on the queue only; the network flag
 * is atomic.
 */
#include "video/key_frame_requester.h"

#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "rtc_base/checks.h"
#include "rtc_base/logging.h"
#include "rtc_base/task_utils/to_queued_task.h"

namespace webrtc {

KeyFrameRequester::KeyFrameRequester(Clock* clock, TaskQueueBase* queue, Transport* transport, RtcpMode mode,
                                     uint32_t local_ssrc, uint32_t remote_ssrc)
    : clock_(clock),
      queue_(queue),
      transport_(transport),
      mode_(mode),
      local_ssrc_(local_ssrc),
      remote_ssrc_(remote_ssrc) {}

void KeyFrameRequester::Request() {
  RTC_DCHECK(queue_->IsCurrent());
  if (deferred_) return;  // joins the send already scheduled
  const int64_t since_last = clock_->TimeInMilliseconds() - last_sent_ms_;
  // last_sent_ms_ starts at 0, so has_sent_ lets the first request through whatever the clock
  // reads. After that, a request 50 ms after a PLI waits the remaining 150 ms, and one at exactly
  // 200 ms goes at once.
  if (!has_sent_ || since_last >= kMinIntervalMs) {
    Send();
    return;
  }
  deferred_ = true;
  queue_->PostDelayedTask(ToQueuedTask([this] {
                            // Cleared even if Send then returns early; left set, it would make
                            // every later Request return without effect.
                            deferred_ = false;
                            Send();
                          }),
                          static_cast<uint32_t>(kMinIntervalMs - since_last));
}

void KeyFrameRequester::Send() {
  if (!network_up_.load() || mode_ == RtcpMode::kOff || transport_ == nullptr) return;
  rtcp::Pli pli;
  pli.SetSenderSsrc(local_ssrc_);
  pli.SetMediaSsrc(remote_ssrc_);
  // Reduced-size RTCP (RFC 5506) lets the PLI go alone; a compound packet
  // (RFC 3550) opens with a receiver report.
  uint8_t buffer[64];
  size_t length = 0;
  if (mode_ == RtcpMode::kCompound) {
    rtcp::ReceiverReport report;
    report.SetSenderSsrc(local_ssrc_);
    if (!report.Create(buffer, &length, sizeof(buffer))) return;
  }
  if (!pli.Create(buffer, &length, sizeof(buffer))) return;
  has_sent_ = true;
  last_sent_ms_ = clock_->TimeInMilliseconds();
  RTC_LOG(LS_VERBOSE) << "Sending PLI for SSRC " << remote_ssrc_;
  transport_->SendRtcp(buffer, length);
}

}  // namespace webrtc
