/*
 * Tallies RTP arrivals separately for audio and video. The deliver methods pass each packet to
 * their medium's add, which advances plain sequence state and publishes totals as relaxed atomics
 * for read to load. That plain state has no lock, so calls to add for one medium must not overlap.
 */
#include "quib_base/testkit/PacketCounter.h"

#include "ferux/rtp/RtpBytes.h"

namespace framekit {

namespace {

constexpr int kSeqOffset = 2;
constexpr int kSsrcOffset = 8;

}  // namespace

void PacketCounter::Medium::add(const ferux::DataPacket& packet) {
  if (packet.length < ferux::rtp_bytes::kRtpFixedHeaderSize || ferux::rtp_bytes::isRtcp(packet.data, packet.length)) {
    return;
  }
  // Counted before the SSRC is compared, so a foreign packet raises this total as well as
  // m_otherSsrc.
  m_packets.fetch_add(1, std::memory_order_relaxed);
  m_bytes.fetch_add(static_cast<uint64_t>(packet.length), std::memory_order_relaxed);

  const uint32_t ssrc = ferux::rtp_bytes::readBig32(packet.data + kSsrcOffset);
  const uint16_t seq = ferux::rtp_bytes::readBig16(packet.data + kSeqOffset);
  if (!m_started) {
    m_started = true;
    m_ssrc = ssrc;
    m_lowest = m_highest = seq;
  } else if (ssrc != m_ssrc) {
    m_otherSsrc.fetch_add(1, std::memory_order_relaxed);
    return;
  } else {
    // The nearest unwrapped number to the highest so far: within half the
    // number space ahead or behind.
    const int64_t unwrapped = m_highest + static_cast<int16_t>(static_cast<uint16_t>(seq - m_highest));
    // With highest 65535, seq 2 differs by 3 modulo 65536 and unwraps to 65538; if lowest is
    // 65535, numbered becomes 4.
    if (unwrapped > m_highest) m_highest = unwrapped;
    if (unwrapped < m_lowest) m_lowest = unwrapped;
  }
  m_numbered.store(static_cast<uint64_t>(m_highest - m_lowest + 1), std::memory_order_relaxed);
}

PacketCounter::Counts PacketCounter::Medium::read() const {
  // Four separate loads, not one snapshot: a packet may already be counted while its number is
  // not.
  return {m_packets.load(std::memory_order_relaxed), m_bytes.load(std::memory_order_relaxed),
          m_numbered.load(std::memory_order_relaxed), m_otherSsrc.load(std::memory_order_relaxed)};
}

int PacketCounter::deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) {
  if (!packet) return 0;
  m_audio.add(*packet);
  return packet->length;
}

int PacketCounter::deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) {
  if (!packet) return 0;
  m_video.add(*packet);
  return packet->length;
}

}  // namespace framekit
