// RtpVideoStreamReceiver: the network side of a video receive stream. It
// unwraps sequence numbers, takes the primary block of RED packets,
// depacketizes by payload type and feeds the frame assembler. Packets of a
// payload type that no decoder takes, padding-only packets and RED blocks
// of such payload types fill their sequence numbers without data.
// Receive-side retransmission requests, FEC recovery and RTX are not built.
//
// Not thread-safe: lives on the call's thread.
#ifndef PLATFORM_WEBRTC_VIDEO_RTP_VIDEO_STREAM_RECEIVER_H_
#define PLATFORM_WEBRTC_VIDEO_RTP_VIDEO_STREAM_RECEIVER_H_

#include <array>
#include <cstdint>
#include <memory>

#include "call/video_receive_stream.h"
#include "modules/rtp_rtcp/include/sequence_number_unwrapper.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/video_coding/frame_assembler.h"
#include "system_wrappers/clock.h"

namespace webrtc {

class RtpVideoStreamReceiver {
 public:
  // `clock` and `observer` are not owned and outlive the receiver.
  RtpVideoStreamReceiver(const VideoReceiveStream::Config& config, Clock* clock, FrameAssembler::Observer* observer);

  // A packet of the stream's SSRC.
  void OnRtpPacket(const RtpPacket& packet);

 private:
  static constexpr size_t kPayloadTypes = 128;

  void OnMalformed(const RtpPacket& packet, const char* what);

  // not owned
  Clock* const clock_;
  // fixed
  const int red_payload_type_;
  std::array<std::unique_ptr<VideoRtpDepacketizer>, kPayloadTypes> depacketizers_;
  std::array<VideoCodecType, kPayloadTypes> codecs_;
  // state
  SequenceNumberUnwrapper unwrapper_;
  PacketBuffer::Packet scratch_;  // reused: its bitstream keeps its capacity
  FrameAssembler assembler_;
  uint64_t malformed_count_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_VIDEO_RTP_VIDEO_STREAM_RECEIVER_H_
