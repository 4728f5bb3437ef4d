// webrtc::RTPSender: the RTP egress of one media stream. It stamps every
// packet of the stream's packetizers with the SSRC, the next sequence number
// (random start, +1 per packet sent) and the registered header extensions
// (MID; transport-wide sequence number, +1 per packet sent, retransmissions
// included), keeps a copy for retransmission, and hands it to the transport
// at once (no pacer).
//
// Retransmission answers a receiver's NACK with the stored bytes (same SSRC
// and sequence number, no RTX; only the transport-wide number is new). It
// is bounded, since a receiver decides how often it asks: each stored packet
// is resent at most once per max(RTT, 10 ms), and the retransmitted bytes
// over the last second stay within twice the media bytes sent in it.
//
// Threads: thread-safe. One lock covers numbering, history and the
// transport call, so packets reach the transport in the order of their
// numbers; the transport must not call back into the sender.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "api/call/transport.h"
#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/rtp_rtcp/source/rtp_packet_history.h"
#include "rtc_base/rate_statistics.h"

namespace webrtc {

class Clock;
class RateLimiter;

class RTPSender {
 public:
  // Leaves room in a 1500-byte packet record for SRTP's tag and the
  // transport's headers.
  static constexpr size_t kDefaultMaxPacketSize = 1200;
  static constexpr int64_t kMinRetransmitIntervalMs = 10;
  // Retransmitted bytes may reach this multiple of the media bytes, both
  // counted over the last kRateWindowMs.
  static constexpr uint64_t kRetransmitBudgetFactor = 2;
  static constexpr int64_t kRateWindowMs = 1000;

  // What the last packet that the transport took looked like, and the
  // totals since the start; for sender reports.
  struct SendState {
    bool has_sent = false;
    uint32_t last_rtp_timestamp = 0;
    int64_t last_send_time_ms = 0;
    uint8_t last_payload_type = 0;
    uint32_t packets_sent = 0;
    uint32_t payload_bytes_sent = 0;
  };

  // `clock` and `transport` (not owned) outlive the sender;
  // `retransmission_rate_limiter` (not owned, may be null) is asked in
  // addition to the sender's own bound.
  RTPSender(Clock* clock, Transport* transport, uint32_t ssrc, RateLimiter* retransmission_rate_limiter);
  RTPSender(const RTPSender&) = delete;
  RTPSender& operator=(const RTPSender&) = delete;

  uint32_t SSRC() const { return ssrc_; }
  size_t MaxRtpPacketSize() const { return kDefaultMaxPacketSize; }

  void SetSendingMediaStatus(bool enabled);
  bool SendingMedia() const;

  // Registers the extension named by `uri` under `id`; false for an unknown
  // URI or a taken id.
  bool RegisterRtpHeaderExtension(absl::string_view uri, int id);
  // The MID written into every packet while the MID extension is registered.
  void SetMid(const std::string& mid);

  // Keeps the last `number_to_store` sent packets (at most
  // RtpPacketHistory::kMaxCapacity) when `enable`; none otherwise.
  void SetStorePacketsStatus(bool enable, uint16_t number_to_store);

  // Makes `packet` an empty packet of this stream: SSRC, extension ids and
  // the registered extension elements (MID filled in, the transport-wide
  // number left for SendToNetwork). The caller sets payload type, time
  // stamp, marker and payload.
  void InitPacket(RtpPacket* packet) const;

  // Numbers `packet`, stores a copy, and hands it to the transport. False
  // when not sending media, for a packet over the maximum size, or when the
  // transport refuses it.
  bool SendToNetwork(RtpPacket* packet);

  // Resends the stored packets named in a NACK, within the bounds above.
  // Returns the number resent.
  size_t OnReceivedNack(const std::vector<uint16_t>& sequence_numbers, int64_t rtt_ms);

  SendState GetSendState() const;

 private:
  // Whether another packet of `size` bytes may be resent now; books it when
  // it may. Called with `mutex_` held.
  bool TryUseRetransmitBudget(size_t size, int64_t now_ms);

  // Not owned.
  Clock* const clock_;
  Transport* const transport_;
  RateLimiter* const retransmission_rate_limiter_;

  const uint32_t ssrc_;

  mutable std::mutex mutex_;
  // State, guarded by mutex_.
  bool sending_media_ = true;
  RtpHeaderExtensionMap extensions_;
  std::string mid_;
  uint16_t sequence_number_;
  uint16_t transport_sequence_number_ = 0;
  RtpPacketHistory history_;
  RateStatistics media_bytes_;
  RateStatistics retransmit_bytes_;
  SendState send_state_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_H_
