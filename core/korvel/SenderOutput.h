// What the two senders share on their way out and in: handing the module's
// packets to the data listener (of its RTCP only sender reports), and
// feeding received RTCP to the module under the sender's shared lock.
#ifndef KORVEL_SENDEROUTPUT_H_
#define KORVEL_SENDEROUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "korvel/Korvel.h"
#include "modules/rtp_rtcp/include/rtp_rtcp.h"

namespace korvel {

constexpr uint8_t kRtcpSenderReportType = 200;

// Hands one packet to `listener`; false (not sent) without one.
inline bool deliverPacket(AdapterDataListener* listener, const uint8_t* packet, size_t length) {
  if (listener == nullptr) return false;
  // The listener takes a mutable pointer; the bytes are the engine's copy.
  listener->onAdapterData(reinterpret_cast<char*>(const_cast<uint8_t*>(packet)), static_cast<int>(length));
  return true;
}

// Only a packet whose first RTCP packet is a sender report leaves, whole.
inline bool deliverSenderReport(AdapterDataListener* listener, const uint8_t* packet, size_t length) {
  if (length < 2 || packet[1] != kRtcpSenderReportType) return false;
  return deliverPacket(listener, packet, length);
}

// Feeds `len` bytes of received RTCP to `module`; returns `len`, or 0 for
// no data.
inline int feedRtcp(std::shared_mutex& mutex, webrtc::RtpRtcp& module, const char* data, int len) {
  if (data == nullptr || len <= 0) return 0;
  std::shared_lock<std::shared_mutex> lock(mutex);
  module.IncomingRtcpPacket(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(len));
  return len;
}

}  // namespace korvel

#endif  // KORVEL_SENDEROUTPUT_H_
