/*
 * Cuts encoded video frames into RTP packets, optionally wrapped in RED and protected by ULPFEC.
 * SendVideo works out the payload room, loads the frame into the codec's packetizer and passes
 * that to SendPackets, which sends payload after payload. With FEC active, each packet then goes
 * through ProtectAndSendFec, which sends the generated FEC packets after the frame's last one. The
 * packet, packetizers and FEC generator are reused between frames, so mutex_ is held for a whole
 * frame.
 */
#include "modules/rtp_rtcp/source/rtp_sender_video.h"

#include "rtc_base/checks.h"
#include "rtc_base/logging.h"

namespace webrtc {

// The ULPFEC type is dropped when no RED type is set, because FEC packets are sent only inside
// RED.
RTPSenderVideo::RTPSenderVideo(const Config& config)
    : rtp_sender_(config.rtp_sender),
      red_payload_type_(config.red_payload_type),
      ulpfec_payload_type_(config.red_payload_type ? config.ulpfec_payload_type : absl::nullopt) {
  RTC_CHECK(rtp_sender_ != nullptr);
  if (config.ulpfec_payload_type && !config.red_payload_type) {
    RTC_LOG(LS_WARNING) << "ULPFEC needs RED; video goes without FEC";
  }
}

void RTPSenderVideo::SetFecParameters(const FecProtectionParams& delta_params, const FecProtectionParams& key_params) {
  std::lock_guard<std::mutex> lock(mutex_);
  delta_fec_params_ = delta_params;
  key_fec_params_ = key_params;
}

bool RTPSenderVideo::SendVideo(int payload_type, absl::optional<VideoCodecType> codec_type, uint32_t rtp_timestamp,
                               int64_t capture_time_ms, rtc::ArrayView<const uint8_t> payload,
                               const RTPFragmentationHeader* fragmentation, RTPVideoHeader video_header,
                               absl::optional<int64_t> expected_retransmission_time_ms) {
  (void)capture_time_ms;
  (void)expected_retransmission_time_ms;
  // Nothing to send counts as success, and the shared packet stays untouched.
  if (video_header.frame_type == VideoFrameType::kEmptyFrame) return true;
  const VideoCodecType codec = codec_type.value_or(video_header.codec);

  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before the size calculation, since headers_size() depends on the extensions written
  // here.
  rtp_sender_->InitPacket(&packet_);
  fec_.SetFecParameters(video_header.frame_type == VideoFrameType::kVideoFrameKey ? key_fec_params_
                                                                                  : delta_fec_params_);
  const size_t red_size = red_payload_type_ ? kRedHeaderSize : 0;
  // With 20 header bytes and neither RED nor FEC, 1180 of the 1200 bytes are left for payload.
  // With FEC, the 8 extension bytes among those 20 count twice: as the FEC packet's own header and
  // as protected data.
  size_t headers = packet_.headers_size() + red_size;
  if (fec_active()) {
    // An FEC packet carries the FEC headers and the protected bytes after
    // the fixed header (extensions included): leave room for both.
    headers += UlpfecGenerator::kFecHeaderSize + 8 + (packet_.headers_size() - UlpfecGenerator::kRtpHeaderSize);
  }
  // Without this test the unsigned subtraction below could wrap to a huge limit.
  if (headers >= rtp_sender_->MaxRtpPacketSize()) return false;
  PayloadSizeLimits limits;
  limits.max_payload_len = rtp_sender_->MaxRtpPacketSize() - headers;

  switch (codec) {
    case kVideoCodecVP8: {
      const auto* vp8 = absl::get_if<RTPVideoHeaderVP8>(&video_header.video_type_header);
      // When the variant holds another codec's header, get_if gives null and a default VP8 header
      // is used.
      if (!vp8_.Reset(payload, limits, vp8 ? *vp8 : RTPVideoHeaderVP8())) {
        return false;
      }
      return SendPackets(&vp8_, payload_type, rtp_timestamp);
    }
    case kVideoCodecH264: {
      const auto* h264 = absl::get_if<RTPVideoHeaderH264>(&video_header.video_type_header);
      const H264PacketizationMode mode = h264 ? h264->packetization_mode : H264PacketizationMode::NonInterleaved;
      // The null test must stay first, since Reset gets the dereferenced fragmentation.
      if (fragmentation == nullptr || !h264_.Reset(payload, limits, *fragmentation, mode)) {
        return false;
      }
      return SendPackets(&h264_, payload_type, rtp_timestamp);
    }
    case kVideoCodecVP9: {
      const auto* vp9 = absl::get_if<RTPVideoHeaderVP9>(&video_header.video_type_header);
      if (!vp9_.Reset(payload, limits, vp9 ? *vp9 : RTPVideoHeaderVP9())) {
        return false;
      }
      return SendPackets(&vp9_, payload_type, rtp_timestamp);
    }
    case kVideoCodecH265: {
      const auto* h265 = absl::get_if<RTPVideoHeaderH265>(&video_header.video_type_header);
      const H265PacketizationMode mode = h265 ? h265->packetization_mode : H265PacketizationMode::NonInterleaved;
      if (fragmentation == nullptr || !h265_.Reset(payload, limits, *fragmentation, mode)) {
        return false;
      }
      return SendPackets(&h265_, payload_type, rtp_timestamp);
    }
    default: return false;
  }
}

bool RTPSenderVideo::SendPackets(RtpPacketizer* packetizer, int payload_type, uint32_t rtp_timestamp) {
  const size_t red_size = red_payload_type_ ? kRedHeaderSize : 0;
  // The room includes the RED header; the packetizer's limit was already reduced by it.
  const size_t room = rtp_sender_->MaxRtpPacketSize() - packet_.headers_size();
  packet_.SetPayloadType(static_cast<uint8_t>(red_payload_type_ ? *red_payload_type_ : payload_type));
  packet_.SetTimestamp(rtp_timestamp);
  bool all_sent = true;
  while (packetizer->NumPackets() > 0) {
    const bool last = packetizer->NumPackets() == 1;
    // The packet keeps its headers; only payload, marker and the numbers
    // the RTP sender writes change from packet to packet.
    uint8_t* out = packet_.SetPayloadSize(room);
    // The top bit stays 0, which in RED marks the last block, here the only one. Payload type 96
    // gives 0x60.
    if (red_size) out[0] = static_cast<uint8_t>(payload_type & 0x7F);
    const size_t size = packetizer->NextPacket(out + red_size);
    // The payload was first opened to the full room so the packetizer could write in place; now it
    // shrinks to the bytes used.
    packet_.SetPayloadSize(red_size + size);
    packet_.SetMarker(last);
    // The send stands on the left of the && so that it still runs after an earlier failure; the
    // other way round, the rest of the frame would be skipped.
    all_sent = rtp_sender_->SendToNetwork(&packet_) && all_sent;
    if (fec_active()) {
      all_sent = ProtectAndSendFec(payload_type, last) && all_sent;
    }
  }
  return all_sent;
}

// Called after SendToNetwork, because the protected copy must carry the sequence number written
// there. The packet must be RED-wrapped, as one block header is stripped.
bool RTPSenderVideo::ProtectAndSendFec(int payload_type, bool last_of_frame) {
  // The packet as the receiver sees it after RED: the media payload type
  // in the header and the payload without the block header.
  const size_t header_size = packet_.headers_size();
  const rtc::ArrayView<const uint8_t> red_payload = packet_.payload();
  if (red_payload.size() >= kRedHeaderSize && header_size + red_payload.size() - kRedHeaderSize <= unwrapped_.size()) {
    std::copy(packet_.data(), packet_.data() + header_size, unwrapped_.begin());
    // Keeps the marker bit and swaps the RED type for the media type: 0xE4 (marker, type 100) with
    // media type 96 becomes 0xE0.
    unwrapped_[1] = static_cast<uint8_t>((unwrapped_[1] & 0x80) | (payload_type & 0x7F));
    std::copy(red_payload.begin() + kRedHeaderSize, red_payload.end(), unwrapped_.begin() + header_size);
    fec_.AddMediaPacket(
        rtc::ArrayView<const uint8_t>(unwrapped_.data(), header_size + red_payload.size() - kRedHeaderSize),
        last_of_frame);
  }
  if (!last_of_frame) return true;

  bool all_sent = true;
  const size_t room = rtp_sender_->MaxRtpPacketSize() - packet_.headers_size();
  // The FEC packets reuse packet_ with its RED payload type and timestamp; the marker already went
  // out on the last media packet.
  packet_.SetMarker(false);
  for (const std::vector<uint8_t>& fec : fec_.fec_packets()) {
    // A skipped FEC packet does not change the result, as the media itself has been sent.
    if (kRedHeaderSize + fec.size() > room) {
      RTC_LOG(LS_WARNING) << "FEC packet of " << fec.size() << " bytes does not fit; not sent";
      continue;
    }
    // Overwrites the media payload that red_payload still points at; its bytes were needed only
    // for the copy above.
    uint8_t* out = packet_.SetPayloadSize(kRedHeaderSize + fec.size());
    out[0] = static_cast<uint8_t>(*ulpfec_payload_type_ & 0x7F);
    std::copy(fec.begin(), fec.end(), out + kRedHeaderSize);
    all_sent = rtp_sender_->SendToNetwork(&packet_) && all_sent;
  }
  // Cleared after the loop has read them, so that the next frame does not send them again.
  fec_.ClearFecPackets();
  return all_sent;
}

}  // namespace webrtc
