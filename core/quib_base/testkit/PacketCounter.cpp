#include "quib_base/testkit/PacketCounter.h"

namespace framekit {

namespace {

constexpr int kRtpFixedHeaderLength = 12;
constexpr uint8_t kFirstRtcpType = 194;  // RFC 5761 section 4: 194 to 223 are RTCP
constexpr uint8_t kLastRtcpType = 223;

uint32_t readBigEndian32(const char* at) {
  const auto* b = reinterpret_cast<const uint8_t*>(at);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

uint16_t readBigEndian16(const char* at) {
  const auto* b = reinterpret_cast<const uint8_t*>(at);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

}  // namespace

void PacketCounter::Medium::add(const ferux::DataPacket& packet) {
  if (packet.length < kRtpFixedHeaderLength) return;
  const auto second = static_cast<uint8_t>(packet.data[1]);
  if (second >= kFirstRtcpType && second <= kLastRtcpType) return;
  m_packets.fetch_add(1, std::memory_order_relaxed);
  m_bytes.fetch_add(static_cast<uint64_t>(packet.length), std::memory_order_relaxed);

  const uint32_t ssrc = readBigEndian32(packet.data + 8);
  const uint16_t seq = readBigEndian16(packet.data + 2);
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
    if (unwrapped > m_highest) m_highest = unwrapped;
    if (unwrapped < m_lowest) m_lowest = unwrapped;
  }
  m_numbered.store(static_cast<uint64_t>(m_highest - m_lowest + 1), std::memory_order_relaxed);
}

PacketCounter::Counts PacketCounter::Medium::read() const {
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
