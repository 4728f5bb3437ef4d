// KeyFrameRequester: asks the remote sender for a key frame with a PLI
// (RFC 4585, section 6.3.1), at most one per 200 ms: a request inside that
// interval is deferred to its end, and further requests meanwhile join it.
// Nothing is sent while the network is down; a request then lapses.
//
// Threads: Request runs on the receive stream's "DecodingQueue" (`queue`),
// which also runs the deferred sends; SetNetworkUp may be called from any
// thread. The transport is called only on that queue.
#ifndef PLATFORM_WEBRTC_VIDEO_KEY_FRAME_REQUESTER_H_
#define PLATFORM_WEBRTC_VIDEO_KEY_FRAME_REQUESTER_H_

#include <atomic>
#include <cstdint>

#include "api/call/transport.h"
#include "api/task_queue/task_queue_base.h"
#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"
#include "system_wrappers/clock.h"

namespace webrtc {

class KeyFrameRequester {
 public:
  static constexpr int64_t kMinIntervalMs = 200;

  // Pointers are not owned; `queue` and everything it runs end before the
  // requester does.
  KeyFrameRequester(Clock* clock, TaskQueueBase* queue, Transport* transport, RtcpMode mode, uint32_t local_ssrc,
                    uint32_t remote_ssrc);

  void Request();
  void SetNetworkUp(bool up) { network_up_.store(up); }

 private:
  void Send();

  // not owned
  Clock* const clock_;
  TaskQueueBase* const queue_;
  Transport* const transport_;
  // fixed
  const RtcpMode mode_;
  const uint32_t local_ssrc_;
  const uint32_t remote_ssrc_;
  // state, on `queue_`
  bool has_sent_ = false;
  int64_t last_sent_ms_ = 0;
  bool deferred_ = false;
  std::atomic<bool> network_up_{false};
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_VIDEO_KEY_FRAME_REQUESTER_H_
