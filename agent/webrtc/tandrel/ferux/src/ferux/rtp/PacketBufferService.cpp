#include "rtp/PacketBufferService.h"

#include "rtp/RtpHeaders.h"

namespace ferux {

DEFINE_LOGGER(PacketBufferService, "rtp.PacketBufferService");

namespace {
constexpr int kSequenceNumberEnd = 4;  // bytes 2-3 of the RTP header
}  // namespace

PacketBufferService::PacketBufferService() : audio_(kBufferSize), video_(kBufferSize) {}

void PacketBufferService::insertPacket(std::shared_ptr<DataPacket> packet) {
  std::vector<std::shared_ptr<DataPacket>>* ring = nullptr;
  switch (packet->type) {
    case VIDEO_PACKET:
      ring = &video_;
      break;
    case AUDIO_PACKET:
      ring = &audio_;
      break;
    default:
      ELOG_INFO("message: Trying to store an unknown packet");
      return;
  }
  // Its sequence number must lie inside the datagram.
  if (packet->length < kSequenceNumberEnd) return;
  const auto* head = reinterpret_cast<const RtpHeader*>(packet->data);
  (*ring)[getIndexInBuffer(head->getSeqNumber())] = std::move(packet);
}

std::shared_ptr<DataPacket> PacketBufferService::getVideoPacket(uint16_t seq_num) {
  return video_[getIndexInBuffer(seq_num)];
}

std::shared_ptr<DataPacket> PacketBufferService::getAudioPacket(uint16_t seq_num) {
  return audio_[getIndexInBuffer(seq_num)];
}

uint16_t PacketBufferService::getIndexInBuffer(uint16_t seq_num) { return seq_num % kBufferSize; }

}  // namespace ferux
