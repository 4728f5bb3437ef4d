#include "modules/rtp_rtcp/source/rtp_sender_video.h"

#include "rtc_base/checks.h"
#include "rtc_base/logging.h"

namespace webrtc {

RTPSenderVideo::RTPSenderVideo(const Config& config)
    : rtp_sender_(config.rtp_sender),
      red_payload_type_(config.red_payload_type) {
  RTC_CHECK(rtp_sender_ != nullptr);
  if (config.ulpfec_payload_type) {
    RTC_LOG(LS_WARNING) << "ULPFEC is not supported; video goes without FEC";
  }
}

bool RTPSenderVideo::SendVideo(
    int payload_type, absl::optional<VideoCodecType> codec_type,
    uint32_t rtp_timestamp, int64_t capture_time_ms,
    rtc::ArrayView<const uint8_t> payload,
    const RTPFragmentationHeader* fragmentation, RTPVideoHeader video_header,
    absl::optional<int64_t> expected_retransmission_time_ms) {
  (void)capture_time_ms;
  (void)expected_retransmission_time_ms;
  if (video_header.frame_type == VideoFrameType::kEmptyFrame) return true;
  const VideoCodecType codec = codec_type.value_or(video_header.codec);

  std::lock_guard<std::mutex> lock(mutex_);
  rtp_sender_->InitPacket(&packet_);
  const size_t red_size = red_payload_type_ ? kRedHeaderSize : 0;
  const size_t headers = packet_.headers_size() + red_size;
  if (headers >= rtp_sender_->MaxRtpPacketSize()) return false;
  PayloadSizeLimits limits;
  limits.max_payload_len = rtp_sender_->MaxRtpPacketSize() - headers;

  switch (codec) {
    case kVideoCodecVP8: {
      const auto* vp8 =
          absl::get_if<RTPVideoHeaderVP8>(&video_header.video_type_header);
      if (!vp8_.Reset(payload, limits, vp8 ? *vp8 : RTPVideoHeaderVP8())) {
        return false;
      }
      return SendPackets(&vp8_, payload_type, rtp_timestamp);
    }
    case kVideoCodecH264: {
      const auto* h264 =
          absl::get_if<RTPVideoHeaderH264>(&video_header.video_type_header);
      const H264PacketizationMode mode =
          h264 ? h264->packetization_mode
               : H264PacketizationMode::NonInterleaved;
      if (fragmentation == nullptr ||
          !h264_.Reset(payload, limits, *fragmentation, mode)) {
        return false;
      }
      return SendPackets(&h264_, payload_type, rtp_timestamp);
    }
    default:
      return false;
  }
}

bool RTPSenderVideo::SendPackets(RtpPacketizer* packetizer, int payload_type,
                                 uint32_t rtp_timestamp) {
  const size_t red_size = red_payload_type_ ? kRedHeaderSize : 0;
  const size_t room = rtp_sender_->MaxRtpPacketSize() - packet_.headers_size();
  packet_.SetPayloadType(static_cast<uint8_t>(
      red_payload_type_ ? *red_payload_type_ : payload_type));
  packet_.SetTimestamp(rtp_timestamp);
  bool all_sent = true;
  while (packetizer->NumPackets() > 0) {
    const bool last = packetizer->NumPackets() == 1;
    // The packet keeps its headers; only payload, marker and the numbers
    // the RTP sender writes change from packet to packet.
    uint8_t* out = packet_.SetPayloadSize(room);
    if (red_size) out[0] = static_cast<uint8_t>(payload_type & 0x7F);
    const size_t size = packetizer->NextPacket(out + red_size);
    packet_.SetPayloadSize(red_size + size);
    packet_.SetMarker(last);
    all_sent = rtp_sender_->SendToNetwork(&packet_) && all_sent;
  }
  return all_sent;
}

}  // namespace webrtc
