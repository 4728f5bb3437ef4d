// StreamStatistician: the reception statistics of one incoming RTP stream
// (one SSRC) and its report block (RFC 3550, section 6.4.1 and appendix
// A.3 and A.8): fraction lost since the last report, cumulative lost,
// extended highest sequence number, interarrival jitter, and LSR/DLSR from
// the last sender report of that SSRC.
//
// Arrival times may come from a wall clock: they are only used through
// differences (the jitter). The sender-report arrival and the report time
// are on the monotonic clock.
//
// Threads: packets and sender reports come in on the network thread,
// reports are built on another; one mutex guards the counters (never held
// while calling out).
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RECEIVE_STATISTICS_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RECEIVE_STATISTICS_H_

#include <cstdint>
#include <mutex>

#include "modules/rtp_rtcp/include/ntp_time.h"
#include "modules/rtp_rtcp/include/sequence_number_unwrapper.h"
#include "modules/rtp_rtcp/source/rtcp_packet/report_block.h"

namespace webrtc {

class StreamStatistician {
 public:
  StreamStatistician(uint32_t ssrc, int clock_rate_hz) : ssrc_(ssrc), clock_rate_hz_(clock_rate_hz) {}

  // One RTP packet of the stream, duplicates and late ones included (they
  // count as received, as RFC 3550 counts them).
  void OnRtpPacket(uint16_t sequence_number, uint32_t rtp_timestamp, int64_t arrival_time_us);
  // A sender report of the stream's SSRC, received at `arrival_ms`
  // (monotonic).
  void OnSenderReport(NtpTime ntp, int64_t arrival_ms);

  // The report block as of `now_ms` (monotonic); starts the next interval
  // of the fraction lost. False, changing nothing, before the first packet.
  bool BuildReportBlock(int64_t now_ms, rtcp::ReportBlock* block);

 private:
  const uint32_t ssrc_;
  const int clock_rate_hz_;

  std::mutex mutex_;
  // state, under mutex_
  SequenceNumberUnwrapper unwrapper_;
  bool has_packets_ = false;
  int64_t base_seq_ = 0;     // lowest unwrapped number received
  int64_t highest_seq_ = 0;  // highest unwrapped number received
  int64_t received_ = 0;
  // Interarrival jitter in 1/16 timestamp units (appendix A.8), and the
  // arrival and time stamp of the first packet of the last frame that
  // advanced the highest number.
  int64_t jitter_q4_ = 0;
  bool has_transit_ = false;
  int64_t last_arrival_us_ = 0;
  uint32_t last_rtp_timestamp_ = 0;
  // At the last report: expected and received counts.
  int64_t expected_prior_ = 0;
  int64_t received_prior_ = 0;
  // Last sender report: its compact NTP time and arrival.
  uint32_t last_sr_ = 0;
  int64_t last_sr_arrival_ms_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RECEIVE_STATISTICS_H_
