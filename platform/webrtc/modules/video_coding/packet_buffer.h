// PacketBuffer: a fixed ring of depacketized video packets, indexed by the
// low bits of their unwrapped sequence numbers. It only stores; which
// packets form frames, and when they go, is decided by FrameAssembler. The
// caller keeps every stored sequence number within one ring's span, so two
// stored packets never share a slot.
//
// Bitstream buffers belong to the stored packets only: a freed packet's
// buffer goes to a small pool of spares (beyond it, it is freed), and
// Insert hands the caller a spare in exchange for the buffer it takes. So
// the bytes held follow the packets held, not the ring's size, and a
// steady stream is served from the pool without allocating.
//
// Not thread-safe: lives on the receive stream's network thread.
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_PACKET_BUFFER_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_PACKET_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/video/video_codec_type.h"
#include "modules/video_coding/video_rtp_depacketizer.h"

namespace webrtc {

class PacketBuffer {
 public:
  static constexpr size_t kSize = 2048;  // a power of two
  // Spare buffers kept for reuse: a large key frame's packets.
  static constexpr size_t kMaxSpareBuffers = 128;

  struct Packet {
    int64_t seq = -1;  // unwrapped sequence number; -1 marks a free slot
    uint32_t timestamp = 0;
    uint8_t payload_type = 0;
    VideoCodecType codec = kVideoCodecGeneric;
    bool marker = false;
    // Padding only, or a RED block of a payload type that no decoder takes:
    // fills its sequence number, belongs to no frame.
    bool filler = false;
    DepacketizedPayload info;
    std::vector<uint8_t> bitstream;
  };

  PacketBuffer() : slots_(kSize) { spare_.reserve(kMaxSpareBuffers); }

  // Stores `packet`, moving its bitstream into the slot (no copy); the
  // packet gets an empty spare buffer back, or none when the pool is empty.
  // False for a duplicate, which keeps its bitstream.
  bool Insert(Packet* packet);
  // The stored packet with sequence number `seq`, or null.
  const Packet* Find(int64_t seq) const {
    const Packet& slot = slots_[Index(seq)];
    return slot.seq == seq ? &slot : nullptr;
  }
  // Frees every stored packet with a sequence number up to `seq`.
  void ClearUpTo(int64_t seq);
  void Clear();
  bool empty() const { return count_ == 0; }
  // Bitstream bytes held by the stored packets.
  size_t bytes() const { return bytes_; }
  // Spare buffers in the pool.
  size_t spare_buffers() const { return spare_.size(); }

 private:
  static size_t Index(int64_t seq) { return static_cast<size_t>(seq) & (kSize - 1); }
  // Frees the packet in `slot`; its buffer goes to the pool while there is room.
  void Release(Packet* slot);

  std::vector<Packet> slots_;
  std::vector<std::vector<uint8_t>> spare_;  // empty buffers, capacity kept
  size_t count_ = 0;
  size_t bytes_ = 0;
  int64_t lowest_ = 0;  // no stored packet is older (valid while count_ > 0)
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_PACKET_BUFFER_H_
