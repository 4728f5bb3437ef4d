/*
 * Sends each audio frame as a single RTP packet, reusing one packet object under a mutex. The RTP
 * sender writes the headers first, so SendAudio can check the size before it copies the payload
 * and hands the packet back for numbering.
 */
#include "modules/rtp_rtcp/source/rtp_sender_audio.h"

#include <cstring>

#include "rtc_base/checks.h"

namespace webrtc {

RTPSenderAudio::RTPSenderAudio(Clock* clock, RTPSender* rtp_sender) : rtp_sender_(rtp_sender) {
  (void)clock;
  RTC_CHECK(rtp_sender_ != nullptr);
}

int32_t RTPSenderAudio::RegisterAudioPayload(absl::string_view payload_name, int8_t payload_type, uint32_t frequency,
                                             size_t channels, uint32_t rate) {
  (void)payload_name;
  (void)frequency;
  (void)channels;
  (void)rate;
  return payload_type >= 0 ? 0 : -1;
}

bool RTPSenderAudio::SendAudio(AudioFrameType frame_type, int8_t payload_type, uint32_t rtp_timestamp,
                               const uint8_t* payload_data, size_t payload_size) {
  if (frame_type == AudioFrameType::kEmptyFrame || payload_size == 0) {
    return true;
  }
  if (payload_type < 0 || payload_data == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  rtp_sender_->InitPacket(&packet_);
  if (packet_.headers_size() + payload_size > rtp_sender_->MaxRtpPacketSize()) {
    return false;
  }
  packet_.SetPayloadType(static_cast<uint8_t>(payload_type));
  packet_.SetTimestamp(rtp_timestamp);
  // The initial -1 equals no accepted payload type, so the first packet gets the marker.
  packet_.SetMarker(payload_type != last_payload_type_);
  std::memcpy(packet_.SetPayloadSize(payload_size), payload_data, payload_size);
  if (!rtp_sender_->SendToNetwork(&packet_)) return false;
  // Updated only after a successful send: if a marked packet is refused, the next one carries the
  // marker instead.
  last_payload_type_ = payload_type;
  return true;
}

}  // namespace webrtc
