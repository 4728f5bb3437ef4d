// Helpers for the send-path tests: a transport that records what the module
// sends, and a stream fixture (simulated clock, module, video sender).
#ifndef TEST_RTP_RTCP_SEND_SEND_TEST_UTIL_H_
#define TEST_RTP_RTCP_SEND_SEND_TEST_UTIL_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "api/call/transport.h"
#include "modules/rtp_rtcp/include/rtp_rtcp.h"
#include "modules/rtp_rtcp/source/rtp_sender_video.h"
#include "system_wrappers/clock.h"

namespace webrtc {
namespace test {

using Bytes = std::vector<uint8_t>;

// One mutex guards every field, and the getters hand out copies, so a test thread can read while
// another thread is sending. SendRtp appends to rtp_ and packet_ids_ under the same lock, and
// Clear empties both, so entry i of one belongs to entry i of the other.
class RecordingTransport : public Transport {
 public:
  // The packet is recorded before the answer is given: after set_accept(false) the caller is told
  // the send failed, yet the packet still shows up in rtp().
  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp_.emplace_back(packet, packet + length);
    packet_ids_.push_back(options.packet_id);
    return accept_;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtcp_.emplace_back(packet, packet + length);
    return true;
  }

  std::vector<Bytes> rtp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_;
  }
  std::vector<Bytes> rtcp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtcp_;
  }
  std::vector<int64_t> packet_ids() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packet_ids_;
  }
  size_t rtp_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_.size();
  }
  // Leaves accept_ as it is, so a refusing transport goes on refusing after a Clear.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp_.clear();
    rtcp_.clear();
    packet_ids_.clear();
  }
  void set_accept(bool accept) {
    std::lock_guard<std::mutex> lock(mutex_);
    accept_ = accept;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Bytes> rtp_;
  std::vector<Bytes> rtcp_;
  std::vector<int64_t> packet_ids_;
  bool accept_ = true;
};

class CountingIntraFrameObserver : public RtcpIntraFrameObserver {
 public:
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    last_ssrc_ = ssrc;
  }
  int count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  int count_ = 0;
  uint32_t last_ssrc_ = 0;
};

// One sending stream as the video and audio senders set it up: sending,
// reduced-size RTCP, 600 packets stored.
struct SendStream {
  static constexpr uint32_t kSsrc = 0x11223344;

  // The module gets raw pointers to transport, observer and, unless clock_to_use is given, the
  // clock member. A SendStream must therefore stay at one address while its module lives, and a
  // clock passed in must outlive it.
  explicit SendStream(bool audio = false, Clock* clock_to_use = nullptr) : clock(1000000000) {
    RtpRtcp::Configuration config;
    config.audio = audio;
    config.clock = clock_to_use ? clock_to_use : &clock;
    config.outgoing_transport = &transport;
    config.intra_frame_callback = &observer;
    config.local_media_ssrc = kSsrc;
    module = RtpRtcp::Create(config);
    module->SetSendingStatus(true);
    module->SetSendingMediaStatus(true);
    module->SetRTCPStatus(RtcpMode::kReducedSize);
    module->SetStorePacketsStatus(true, 600);
  }

  // The sender borrows the clock and the module's RtpSender, so it has to be destroyed before this
  // stream. Declaring it after the stream in a test gives that order.
  std::unique_ptr<RTPSenderVideo> MakeVideoSender(absl::optional<int> red_payload_type = absl::nullopt,
                                                  absl::optional<int> ulpfec_payload_type = absl::nullopt) {
    RTPSenderVideo::Config config;
    config.clock = &clock;
    config.rtp_sender = module->RtpSender();
    config.red_payload_type = red_payload_type;
    config.ulpfec_payload_type = ulpfec_payload_type;
    return std::make_unique<RTPSenderVideo>(config);
  }

  SimulatedClock clock;
  RecordingTransport transport;
  CountingIntraFrameObserver observer;
  // Declared last so that it is destroyed first, while the clock, transport and observer it points
  // to still exist.
  std::unique_ptr<RtpRtcp> module;
};

}  // namespace test
}  // namespace webrtc

#endif  // TEST_RTP_RTCP_SEND_SEND_TEST_UTIL_H_
