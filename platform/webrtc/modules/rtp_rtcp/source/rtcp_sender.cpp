#include "modules/rtp_rtcp/source/rtcp_sender.h"

#include "modules/rtp_rtcp/include/ntp_time.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "rtc_base/checks.h"
#include "rtc_base/time_utils.h"
#include "system_wrappers/clock.h"

namespace webrtc {

RTCPSender::RTCPSender(Clock* clock, uint32_t ssrc, bool audio)
    : clock_(clock),
      ssrc_(ssrc),
      audio_(audio),
      interval_ms_(audio ? kAudioReportIntervalMs : kVideoReportIntervalMs),
      random_(static_cast<uint64_t>(rtc::TimeMicros()) ^ ssrc),
      next_report_ms_(clock->TimeInMilliseconds() + NextIntervalMs()) {}

int64_t RTCPSender::NextIntervalMs() {
  // Uniform over [0.5, 1.5] times the interval.
  return interval_ms_ / 2 + random_.Rand(static_cast<uint32_t>(interval_ms_));
}

void RTCPSender::SetPayloadFrequency(int payload_type, int frequency_hz) {
  if (payload_type < 0 || payload_type > 127 || frequency_hz < 0) return;
  payload_frequency_hz_[payload_type] = frequency_hz;
}

void RTCPSender::ScheduleReportNow() { next_report_ms_ = clock_->TimeInMilliseconds(); }

int64_t RTCPSender::TimeUntilNextReportMs() const {
  const int64_t wait = next_report_ms_ - clock_->TimeInMilliseconds();
  return wait > 0 ? wait : 0;
}

size_t RTCPSender::BuildReportIfDue(const RTPSender::SendState& state, uint8_t* buffer) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (now_ms < next_report_ms_) return 0;
  next_report_ms_ = now_ms + NextIntervalMs();
  if (mode_ == RtcpMode::kOff || !sending_ || !state.has_sent) return 0;

  const int rate_hz = audio_ ? payload_frequency_hz_[state.last_payload_type] : kVideoClockRateHz;
  const int64_t elapsed_ms = now_ms - state.last_send_time_ms;
  const uint32_t rtp_timestamp = state.last_rtp_timestamp + static_cast<uint32_t>(elapsed_ms * rate_hz / 1000);

  rtcp::SenderReport report;
  report.SetSenderSsrc(ssrc_);
  report.SetNtp(NtpTime::FromUnixMs(clock_->WallTimeInMicroseconds() / rtc::kNumMicrosecsPerMillisec));
  report.SetRtpTimestamp(rtp_timestamp);
  report.SetPacketCount(state.packets_sent);
  report.SetOctetCount(state.payload_bytes_sent);
  size_t index = 0;
  const bool built = report.Create(buffer, &index, kReportSize);
  RTC_DCHECK(built && index == kReportSize);
  return built ? index : 0;
}

}  // namespace webrtc
