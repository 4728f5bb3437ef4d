// Keeps the most recent RTP packets of a stream, audio and video apart, so a
// packet can be fetched again by its sequence number: one ring of 256 slots
// per kind, indexed by the sequence number's low byte.
//
// No lock: used on the stream's worker only, like the rest of its pipeline.
#ifndef FERUX_RTP_PACKETBUFFERSERVICE_H_
#define FERUX_RTP_PACKETBUFFERSERVICE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "MediaDefinitions.h"
#include "logger.h"
#include "pipeline/Service.h"

namespace ferux {

class PacketBufferService : public Service {
  DECLARE_LOGGER();

 public:
  static constexpr uint16_t kBufferSize = 256;

  PacketBufferService();
  ~PacketBufferService() override = default;

  // Stores the packet in the ring of its type (video or audio) under its RTP
  // sequence number, replacing what the slot held. A packet of another type,
  // or one too short to carry a sequence number, is not stored.
  void insertPacket(std::shared_ptr<DataPacket> packet);

  // What the slot of `seq_num` holds, or an empty pointer. The packet may
  // carry another sequence number with the same low byte: a caller that needs
  // the exact one checks the returned packet's header.
  std::shared_ptr<DataPacket> getVideoPacket(uint16_t seq_num);
  std::shared_ptr<DataPacket> getAudioPacket(uint16_t seq_num);

  uint16_t getIndexInBuffer(uint16_t seq_num);

 private:
  std::vector<std::shared_ptr<DataPacket>> audio_;  // owned references, 256 slots
  std::vector<std::shared_ptr<DataPacket>> video_;
};

}  // namespace ferux

#endif  // FERUX_RTP_PACKETBUFFERSERVICE_H_
