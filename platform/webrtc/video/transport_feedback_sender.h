// TransportFeedbackSender: reports the arrival of every packet that
// carries a transport-wide sequence number with transport-wide congestion
// control feedback (RTPFB FMT 15,
// draft-holmer-rmcat-transport-wide-cc-extensions-01) about every 100 ms.
// Each report covers the numbers from the one after the last reported on
// (the first received, at the start): numbers not received are reported
// lost, and a packet arriving after its number was reported is dropped.
// A run that one report cannot hold (arrival deltas beyond 16 bits of
// 250 us, more than 65535 numbers) goes into several.
//
// Arrival times may come from a wall clock: the reports carry their
// differences; the report interval runs on the monotonic clock. Nothing is
// sent while the network is down.
//
// Threads: OnPacket on the network thread; TimeUntilNextProcess and
// Process on the process thread it is registered with ("ModuleProcessThread"),
// which also calls the transport. One mutex guards the packets not yet
// reported; it is never held while sending.
#ifndef PLATFORM_WEBRTC_VIDEO_TRANSPORT_FEEDBACK_SENDER_H_
#define PLATFORM_WEBRTC_VIDEO_TRANSPORT_FEEDBACK_SENDER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "api/call/transport.h"
#include "modules/include/module.h"
#include "modules/rtp_rtcp/include/sequence_number_unwrapper.h"
#include "modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "system_wrappers/clock.h"

namespace webrtc {

class TransportFeedbackSender : public Module {
 public:
  static constexpr int64_t kIntervalMs = 100;
  // Packets held between two reports at most; more are dropped (and later
  // reported lost).
  static constexpr size_t kMaxPendingPackets = 1 << 15;

  // `clock` and `transport` are not owned and outlive the sender; the
  // feedback names `local_ssrc` as its sender and `media_ssrc` as its
  // media source.
  TransportFeedbackSender(Clock* clock, Transport* transport, uint32_t local_ssrc, uint32_t media_ssrc);

  // A packet with transport-wide number `sequence_number` arrived at
  // `arrival_time_us`.
  void OnPacket(uint16_t sequence_number, int64_t arrival_time_us);
  void SetNetworkUp(bool up) { network_up_.store(up); }

  int64_t TimeUntilNextProcess() override;
  void Process() override;

 private:
  using Arrival = std::pair<int64_t, int64_t>;  // unwrapped number, arrival time (us)

  void Send(rtcp::TransportFeedback& feedback);

  // not owned
  Clock* const clock_;
  Transport* const transport_;
  // fixed
  const uint32_t local_ssrc_;
  const uint32_t media_ssrc_;
  std::atomic<bool> network_up_{false};

  std::mutex mutex_;
  // under mutex_
  SeqNumUnwrapper<uint16_t> unwrapper_;
  std::vector<Arrival> pending_;

  // on the process thread
  int64_t last_process_ms_ = -1;
  bool has_reported_ = false;
  int64_t next_seq_ = 0;  // first number of the next report
  uint8_t feedback_count_ = 0;
  std::vector<Arrival> reporting_;  // swapped with pending_: both keep their capacity
  rtcp::TransportFeedback feedback_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_VIDEO_TRANSPORT_FEEDBACK_SENDER_H_
