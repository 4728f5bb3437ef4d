// webrtc::RtpRtcp: the RTP/RTCP module of one outgoing media stream.
//
// It owns the stream's RTP sender (numbering, header extensions, history
// of sent packets, retransmission), sends reduced-size sender reports
// (RFC 5506) about every second for video and every five seconds for audio
// while sending, and takes the receiver's RTCP: report blocks give the
// round-trip time, generic NACKs are answered from the history, and PLI or
// FIR become key-frame requests.
//
// Threads: every operation is thread-safe. Process() runs on the process
// thread the module is registered with, and sends the sender reports from
// there; IncomingRtcpPacket resends packets and calls the intra-frame
// observer on its caller's thread. No lock of the module is held while an
// RTCP packet is handed to the transport or the observer is called; neither
// may call back into the module.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_INCLUDE_RTP_RTCP_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_INCLUDE_RTP_RTCP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "api/call/transport.h"
#include "modules/include/module.h"
#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"

namespace webrtc {

class Clock;
class RateLimiter;
class RtcEventLog;
class RTPSender;

class RtpRtcp : public Module {
 public:
  // Pointers are not owned and must outlive the module.
  struct Configuration {
    bool audio = false;
    // A receive-only module sends nothing.
    bool receiver_only = false;
    Clock* clock = nullptr;
    Transport* outgoing_transport = nullptr;
    RtcpIntraFrameObserver* intra_frame_callback = nullptr;  // May be null.
    RtcEventLog* event_log = nullptr;                        // May be null.
    // Asked before each retransmission, beside the module's own bound.
    RateLimiter* retransmission_rate_limiter = nullptr;  // May be null.
    uint32_t local_media_ssrc = 0;
  };

  // `clock` and `outgoing_transport` must be set.
  static std::unique_ptr<RtpRtcp> Create(const Configuration& configuration);

  ~RtpRtcp() override = default;

  // Sending status (RTCP sender reports) and media status (RTP).
  virtual int32_t SetSendingStatus(bool sending) = 0;
  virtual bool Sending() const = 0;
  virtual void SetSendingMediaStatus(bool sending) = 0;
  virtual bool SendingMedia() const = 0;

  virtual void SetRTCPStatus(RtcpMode method) = 0;
  virtual RtcpMode RTCP() const = 0;

  // Keeps the last `number_to_store` sent packets for retransmission.
  virtual void SetStorePacketsStatus(bool enable, uint16_t number_to_store) = 0;

  // Writes the extension named by `uri` under `id` into every packet; false
  // for an unknown URI or a taken id.
  virtual bool RegisterRtpHeaderExtension(absl::string_view uri, int id) = 0;
  virtual void SetMid(const std::string& mid) = 0;

  // The RTP clock rate of `payload_type`, for the sender reports.
  virtual void RegisterSendPayloadFrequency(int payload_type, int payload_frequency) = 0;

  virtual uint32_t SSRC() const = 0;
  // A random offset that audio senders add to their time stamps.
  virtual uint32_t StartTimestamp() const = 0;

  // Tells the module a frame with RTP time stamp `timestamp` +
  // StartTimestamp() is about to be sent: while no later packet has left,
  // the sender reports take their RTP time from it. True while media is
  // being sent; `force_sender_report` makes the next report due now.
  virtual bool OnSendingRtpFrame(uint32_t timestamp, int64_t capture_time_ms, int payload_type,
                                 bool force_sender_report) = 0;

  // One received RTCP datagram (compound or alone). Malformed input is
  // dropped with a warning.
  virtual void IncomingRtcpPacket(const uint8_t* incoming_packet, size_t incoming_packet_length) = 0;

  // The round-trip time once a report block told it, 125 ms before.
  virtual int64_t ExpectedRetransmissionTimeMs() const = 0;

  // The RTP sender that packetizers build on; owned by the module.
  virtual RTPSender* RtpSender() = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_INCLUDE_RTP_RTCP_H_
