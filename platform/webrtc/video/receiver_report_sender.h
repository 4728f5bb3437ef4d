// ReceiverReportSender: sends a receiver report (RFC 3550, section 6.4.2)
// with the report block of the remote SSRC about once a second, from the
// first RTP packet on (no empty report before it). Nothing is sent while
// the network is down or RTCP is off. With reduced-size RTCP (RFC 5506)
// the report goes alone; no SDES is added in either mode.
//
// Threads: the periodic sends run on the receive stream's "DecodingQueue"
// (`queue`), which also calls the transport; SetNetworkUp may be called
// from any thread.
#ifndef PLATFORM_WEBRTC_VIDEO_RECEIVER_REPORT_SENDER_H_
#define PLATFORM_WEBRTC_VIDEO_RECEIVER_REPORT_SENDER_H_

#include <atomic>
#include <cstdint>

#include "api/call/transport.h"
#include "api/task_queue/task_queue_base.h"
#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"
#include "modules/rtp_rtcp/source/receive_statistics.h"
#include "system_wrappers/clock.h"

namespace webrtc {

class ReceiverReportSender {
 public:
  static constexpr int64_t kIntervalMs = 1000;

  // Pointers are not owned; `queue` and everything it runs end before the
  // sender does.
  ReceiverReportSender(Clock* clock, TaskQueueBase* queue, Transport* transport, RtcpMode mode, uint32_t local_ssrc,
                       StreamStatistician* statistics);

  // Starts the periodic sends (once; later calls do nothing).
  void Start();
  void SetNetworkUp(bool up) { network_up_.store(up); }

 private:
  void SendAndReschedule();

  // not owned
  Clock* const clock_;
  TaskQueueBase* const queue_;
  Transport* const transport_;
  StreamStatistician* const statistics_;
  // fixed
  const RtcpMode mode_;
  const uint32_t local_ssrc_;
  // state
  std::atomic<bool> started_{false};
  std::atomic<bool> network_up_{false};
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_VIDEO_RECEIVER_REPORT_SENDER_H_
