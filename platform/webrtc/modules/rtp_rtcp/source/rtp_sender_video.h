// webrtc::RTPSenderVideo: packetizes encoded video frames (VP8 per RFC 7741,
// VP9 in non-flexible mode, H.264 per RFC 6184, H.265 per RFC 7798) into RTP packets of at most the RTP sender's
// maximum size, sets the marker on the last packet of each frame, and hands every packet to the RTP sender before
// SendVideo returns.
//
// With a RED payload type (RFC 2198) every packet carries its payload in a
// single primary block: one header byte with F = 0 and the media payload
// type, then the media payload; the packet's payload type is the RED one.
//
//    0 1 2 3 4 5 6 7
//   +-+-+-+-+-+-+-+-+
//   |0|  block PT   |   RED primary block header
//   +-+-+-+-+-+-+-+-+
//
// With RED and a ULPFEC payload type, SetFecParameters turns on ULPFEC
// (RFC 5109): after a frame's media packets come its FEC packets, as RED
// blocks of the ULPFEC type. Protection starts at 0, so until it is set
// only RED-wrapped media is sent.
//
// Threads: SendVideo may be called from any thread; frames are packetized
// one at a time.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_VIDEO_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_VIDEO_H_

#include <array>
#include <cstdint>
#include <mutex>

#include "absl/types/optional.h"
#include "api/transport/webrtc_key_value_config.h"
#include "api/video/video_codec_type.h"
#include "modules/include/module_common_types.h"
#include "modules/include/module_fec_types.h"
#include "modules/rtp_rtcp/source/playout_delay_oracle.h"
#include "modules/rtp_rtcp/source/rtp_format_h264.h"
#include "modules/rtp_rtcp/source/rtp_format_h265.h"
#include "modules/rtp_rtcp/source/rtp_format_vp8.h"
#include "modules/rtp_rtcp/source/rtp_format_vp9.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"
#include "modules/rtp_rtcp/source/rtp_video_header.h"
#include "modules/rtp_rtcp/source/ulpfec_generator.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class Clock;

class RTPSenderVideo {
 public:
  static constexpr size_t kRedHeaderSize = 1;

  // Pointers are not owned and must outlive the sender; `rtp_sender` must
  // be set.
  struct Config {
    Clock* clock = nullptr;
    RTPSender* rtp_sender = nullptr;
    PlayoutDelayOracle* playout_delay_oracle = nullptr;
    const WebRtcKeyValueConfig* field_trials = nullptr;
    absl::optional<int> red_payload_type;
    // Needs `red_payload_type`.
    absl::optional<int> ulpfec_payload_type;
  };

  explicit RTPSenderVideo(const Config& config);
  RTPSenderVideo(const RTPSenderVideo&) = delete;
  RTPSenderVideo& operator=(const RTPSenderVideo&) = delete;

  // Packetizes and sends one frame with RTP time stamp `rtp_timestamp`.
  // The codec is `codec_type`, or the header's when it is not given; VP8,
  // VP9, H.264 and H.265 are handled (H.264 and H.265 need `fragmentation`). Returns false when
  // nothing could be sent: another codec, an empty frame or NAL table, a
  // table entry outside the payload, or a packet the RTP sender refused.
  // `capture_time_ms` and `expected_retransmission_time_ms` do not change
  // the packets.
  bool SendVideo(int payload_type, absl::optional<VideoCodecType> codec_type, uint32_t rtp_timestamp,
                 int64_t capture_time_ms, rtc::ArrayView<const uint8_t> payload,
                 const RTPFragmentationHeader* fragmentation, RTPVideoHeader video_header,
                 absl::optional<int64_t> expected_retransmission_time_ms);

  // FEC protection of delta and of key frames; without ULPFEC configured
  // it changes nothing.
  void SetFecParameters(const FecProtectionParams& delta_params, const FecProtectionParams& key_params);

 private:
  // Sends every packet of `packetizer`, started for the current frame.
  bool SendPackets(RtpPacketizer* packetizer, int payload_type, uint32_t rtp_timestamp);
  // Hands the packet just sent, without RED, to the FEC generator and, at
  // the end of the frame, sends the frame's FEC packets.
  bool ProtectAndSendFec(int payload_type, bool last_of_frame);
  bool fec_active() const { return ulpfec_payload_type_ && fec_.fec_rate() > 0; }

  // Not owned.
  RTPSender* const rtp_sender_;

  const absl::optional<int> red_payload_type_;
  const absl::optional<int> ulpfec_payload_type_;  // Only with RED.

  std::mutex mutex_;
  // Guarded by mutex_: reused for every frame and packet.
  RtpPacket packet_;
  RtpPacketizerVp8 vp8_;
  RtpPacketizerVp9 vp9_;
  RtpPacketizerH264 h264_;
  RtpPacketizerH265 h265_;
  FecProtectionParams delta_fec_params_;
  FecProtectionParams key_fec_params_;
  UlpfecGenerator fec_;
  std::array<uint8_t, UlpfecGenerator::kMaxPacketSize> unwrapped_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_VIDEO_H_
