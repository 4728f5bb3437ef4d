// Test kit: a media sink that a stream delivers its received RTP to, in
// place of a frame constructor, and that only counts. Per medium it counts
// the RTP packets and bytes that arrive, and the packets that their sender
// numbered over the same time: the span of RTP sequence numbers of the
// medium's first SSRC, unwrapped (RFC 3550 section 3, a 16-bit number that
// wraps). Numbered minus arrived is what got lost on the way. RTCP is not
// counted; packets of another SSRC count as arrived and as `otherSsrc`.
//
// Threads: each medium is delivered on one thread at a time (the stream's
// worker); the counts are read lock-free from any thread.
#ifndef QUIB_BASE_TESTKIT_PACKETCOUNTER_H_
#define QUIB_BASE_TESTKIT_PACKETCOUNTER_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "ferux/MediaDefinitions.h"

namespace framekit {

class PacketCounter : public ferux::MediaSink {
 public:
  struct Counts {
    uint64_t packets;    // RTP packets that arrived
    uint64_t bytes;      // their bytes
    uint64_t numbered;   // highest minus lowest unwrapped sequence number, plus 1; 0 before the first
    uint64_t otherSsrc;  // arrived packets of an SSRC other than the first
  };

  Counts audio() const { return m_audio.read(); }
  Counts video() const { return m_video.read(); }

  void close() override {}

 private:
  // One medium: the writer state belongs to the delivering thread, the
  // published values are atomics.
  class Medium {
   public:
    void add(const ferux::DataPacket& packet);
    Counts read() const;

   private:
    // delivering thread only
    bool m_started = false;
    uint32_t m_ssrc = 0;
    int64_t m_lowest = 0;  // unwrapped sequence numbers
    int64_t m_highest = 0;
    // published
    std::atomic<uint64_t> m_packets{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_numbered{0};
    std::atomic<uint64_t> m_otherSsrc{0};
  };

  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) override;
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) override;
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }

  Medium m_audio;
  Medium m_video;
};

}  // namespace framekit

#endif  // QUIB_BASE_TESTKIT_PACKETCOUNTER_H_
