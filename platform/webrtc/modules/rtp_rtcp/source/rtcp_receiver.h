// webrtc::RTCPReceiver: what a sending stream takes from a receiver's RTCP.
// It walks a datagram (compound, or reduced-size per RFC 5506) with every
// length checked, and collects:
// - the round-trip time from a report block about our SSRC (RFC 3550,
//   section 6.4.1: now - LSR - DLSR);
// - the sequence numbers of generic NACKs for our SSRC (RFC 4585, 6.2.1);
// - a key-frame request from a PLI for our SSRC (RFC 4585, 6.3.1) or a FIR
//   entry naming our SSRC (RFC 5104, 4.3.1).
// Other packet types and other SSRCs are skipped. A malformed datagram is
// dropped whole, a malformed packet inside a sound walk is skipped; both
// with a rate-limited warning.
//
// Threads: IncomingPacket may run on any one thread at a time per call;
// rtt_ms() on any thread.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTCP_RECEIVER_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTCP_RECEIVER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"

namespace webrtc {

class Clock;

namespace rtcp {
class CommonHeader;
}  // namespace rtcp

class RTCPReceiver {
 public:
  struct PacketInformation {
    std::vector<uint16_t> nack_sequence_numbers;
    bool intra_frame_request = false;
  };

  // `clock` (not owned) outlives the receiver.
  RTCPReceiver(Clock* clock, uint32_t local_ssrc);

  // Walks one datagram into `info` (cleared first). False when the datagram
  // is malformed or `mode` is kOff; `info` is then empty.
  bool IncomingPacket(const uint8_t* packet, size_t length, RtcpMode mode, PacketInformation* info);

  // The last round-trip time measured, -1 before the first.
  int64_t rtt_ms() const { return rtt_ms_.load(std::memory_order_relaxed); }

 private:
  void HandleReportBlocks(const rtcp::CommonHeader& header);
  void HandleNack(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandlePayloadSpecific(const rtcp::CommonHeader& header, PacketInformation* info);
  void WarnMalformed(const char* what, size_t length);

  // Not owned.
  Clock* const clock_;

  const uint32_t local_ssrc_;

  // State.
  std::atomic<int64_t> rtt_ms_{-1};
  std::atomic<uint32_t> malformed_count_{0};
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTCP_RECEIVER_H_
