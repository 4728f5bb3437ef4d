// webrtc::ModuleRtpRtcpImpl: the RtpRtcp module (see
// modules/rtp_rtcp/include/rtp_rtcp.h) over an RTPSender, an RTCPSender and
// an RTCPReceiver.
//
// Locks: `rtcp_mutex_` guards the RTCP sender's schedule and state; the RTP
// sender has its own lock. Sender reports are built under `rtcp_mutex_` and
// sent after it is released; received RTCP is parsed without a module lock
// and its NACKs and key-frame requests handled after.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_H_

#include <atomic>
#include <memory>
#include <mutex>

#include "modules/rtp_rtcp/include/rtp_rtcp.h"
#include "modules/rtp_rtcp/source/rtcp_receiver.h"
#include "modules/rtp_rtcp/source/rtcp_sender.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"

namespace webrtc {

class ModuleRtpRtcpImpl : public RtpRtcp {
 public:
  static constexpr int64_t kDefaultExpectedRetransmissionTimeMs = 125;

  explicit ModuleRtpRtcpImpl(const Configuration& configuration);

  // Module, on the process thread.
  int64_t TimeUntilNextProcess() override;
  void Process() override;
  void ProcessThreadAttached(ProcessThread* process_thread) override;

  int32_t SetSendingStatus(bool sending) override;
  bool Sending() const override;
  void SetSendingMediaStatus(bool sending) override;
  bool SendingMedia() const override;
  void SetRTCPStatus(RtcpMode method) override;
  RtcpMode RTCP() const override;
  void SetStorePacketsStatus(bool enable, uint16_t number_to_store) override;
  bool RegisterRtpHeaderExtension(absl::string_view uri, int id) override;
  void SetMid(const std::string& mid) override;
  void RegisterSendPayloadFrequency(int payload_type, int payload_frequency) override;
  uint32_t SSRC() const override { return ssrc_; }
  uint32_t StartTimestamp() const override { return start_timestamp_; }
  bool OnSendingRtpFrame(uint32_t timestamp, int64_t capture_time_ms, int payload_type,
                         bool force_sender_report) override;
  void IncomingRtcpPacket(const uint8_t* incoming_packet, size_t incoming_packet_length) override;
  int64_t ExpectedRetransmissionTimeMs() const override;
  RTPSender* RtpSender() override { return &rtp_sender_; }

 private:
  // The frame last announced by OnSendingRtpFrame, start offset added.
  struct AnnouncedFrame {
    bool known = false;
    uint32_t rtp_timestamp = 0;
    int64_t time_ms = 0;
    uint8_t payload_type = 0;
  };

  // Not owned.
  Clock* const clock_;
  Transport* const transport_;
  RtcpIntraFrameObserver* const intra_frame_callback_;

  const uint32_t ssrc_;
  const bool receiver_only_;
  const uint32_t start_timestamp_;

  // The thread that runs Process(), woken when a report is forced; null
  // while not registered.
  std::atomic<ProcessThread*> process_thread_{nullptr};

  // Owned.
  RTPSender rtp_sender_;
  RTCPReceiver rtcp_receiver_;

  mutable std::mutex rtcp_mutex_;
  RTCPSender rtcp_sender_;    // Guarded by rtcp_mutex_.
  AnnouncedFrame announced_;  // Guarded by rtcp_mutex_.
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_H_
