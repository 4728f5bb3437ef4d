// webrtc::RTCPSender: when the stream's next sender report (RFC 3550,
// section 6.4.1) is due, and its bytes. Reports go out alone, in the
// reduced-size form of RFC 5506, at a randomised interval (0.5 to 1.5 times
// one second for video, five seconds for audio; RFC 3550, section 6.3.1),
// and only once the stream has sent RTP. The streams of this engine use the
// reduced-size mode; in compound mode the report goes alone as well (no
// SDES is built).
//
// The RTP time stamp of a report is that of the last packet the transport
// took, moved on by the time since it left at the payload's clock rate, so
// the report maps wall-clock time onto the stream's RTP clock (an audio
// payload type without a registered rate keeps that time stamp as it is).
//
// Not thread-safe: the module guards it.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTCP_SENDER_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTCP_SENDER_H_

#include <cstddef>
#include <cstdint>

#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"
#include "rtc_base/random.h"

namespace webrtc {

class Clock;

class RTCPSender {
 public:
  static constexpr int64_t kVideoReportIntervalMs = 1000;
  static constexpr int64_t kAudioReportIntervalMs = 5000;
  static constexpr int kVideoClockRateHz = 90000;
  // A sender report without report blocks.
  static constexpr size_t kReportSize = 28;

  // `clock` (not owned) outlives the sender.
  RTCPSender(Clock* clock, uint32_t ssrc, bool audio);

  void SetRTCPStatus(RtcpMode mode) { mode_ = mode; }
  RtcpMode Status() const { return mode_; }
  void SetSendingStatus(bool sending) { sending_ = sending; }
  bool Sending() const { return sending_; }

  // Clock rate of an audio payload type (0 to 127); video runs at 90 kHz.
  void SetPayloadFrequency(int payload_type, int frequency_hz);
  void ScheduleReportNow();

  // Milliseconds until the next report is due (0: now).
  int64_t TimeUntilNextReportMs() const;

  // When a report is due, RTCP is on, the stream is sending and has sent
  // RTP: writes it into `buffer` (kReportSize bytes), schedules the next
  // one and returns kReportSize. Otherwise returns 0; a report that is due
  // but cannot be sent is tried again after the next interval.
  size_t BuildReportIfDue(const RTPSender::SendState& state, uint8_t* buffer);

 private:
  int64_t NextIntervalMs();

  // Not owned.
  Clock* const clock_;

  const uint32_t ssrc_;
  const bool audio_;
  const int64_t interval_ms_;

  // State.
  Random random_;
  RtcpMode mode_ = RtcpMode::kOff;
  bool sending_ = false;
  int64_t next_report_ms_;
  int payload_frequency_hz_[128] = {};
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTCP_SENDER_H_
