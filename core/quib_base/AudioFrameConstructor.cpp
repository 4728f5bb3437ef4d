#include "quib_base/AudioFrameConstructor.h"

#include <cstring>

#include "quib_base/AudioCodecTable.h"

namespace quib_base {

DEFINE_LOGGER(AudioFrameConstructor, "quib.AudioFrameConstructor");

namespace {

constexpr int kRtpHeaderSize = 12;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kCsrcCountMask = 0x0F;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr int kExtensionHeaderSize = 4;  // profile, length in words
constexpr uint16_t kOneByteProfile = 0xBEDE;
constexpr uint8_t kAudioLevelId = 1;
constexpr int kTimeStampOffset = 4;

uint16_t readBig16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t readBig32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

std::unique_ptr<AudioLevel> parseAudioLevel(const std::shared_ptr<ferux::DataPacket>& packet) {
  if (!packet) return nullptr;
  const int length = packet->length;
  const auto* bytes = reinterpret_cast<const uint8_t*>(packet->data);
  if (length < kRtpHeaderSize || !(bytes[0] & kExtensionBit)) return nullptr;

  // The extension header follows the CSRC list.
  const int extOffset = kRtpHeaderSize + 4 * (bytes[0] & kCsrcCountMask);
  if (length < extOffset + kExtensionHeaderSize) return nullptr;
  if (readBig16(bytes + extOffset) != kOneByteProfile) return nullptr;
  const int limit = 4 * readBig16(bytes + extOffset + 2);
  if (limit <= 1) return nullptr;

  // Element walk: each header byte is ID and L; the element takes L + 2
  // bytes (a zero padding byte counts as ID 0, L 0). Bounded by the packet.
  int at = extOffset + kExtensionHeaderSize;
  for (int position = 1; position < limit;) {
    if (at >= length) return nullptr;
    const uint8_t header = bytes[at];
    if ((header >> 4) == kAudioLevelId) {
      if (at + 1 >= length) return nullptr;
      std::unique_ptr<AudioLevel> level(new AudioLevel());
      level->ext_info = header;
      level->al_data = bytes[at + 1];
      return level;
    }
    const int step = (header & 0x0F) + 2;
    at += step;
    position += step;
  }
  return nullptr;
}

AudioFrameConstructor::AudioFrameConstructor() : m_enabled(true), m_transport(nullptr) {}

AudioFrameConstructor::~AudioFrameConstructor() {
  // The destinations first: once they are cut off no feedback is in progress
  // or can arrive, so none reaches the members going below.
  detachDestinations();
  unbindTransport();
}

void AudioFrameConstructor::bindTransport(ferux::MediaSource* source, ferux::FeedbackSink* fbSink) {
  if (source == nullptr) return;
  boost::unique_lock<boost::shared_mutex> lock(m_transport_mutex);
  m_transport = source;
  source->setAudioSink(this);
  source->setEventSink(this);
  fb_sink_ = fbSink;
}

void AudioFrameConstructor::unbindTransport() {
  boost::unique_lock<boost::shared_mutex> lock(m_transport_mutex);
  if (m_transport) {
    fb_sink_ = nullptr;
    m_transport = nullptr;
  }
}

int AudioFrameConstructor::deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) {
  if (!m_enabled.load(std::memory_order_relaxed) || !packet) return 0;
  // Shorter than a fixed RTP header: not RTP; its fields cannot be read.
  if (packet->length < kRtpHeaderSize) return 0;
  auto* bytes = reinterpret_cast<uint8_t*>(packet->data);
  const FrameFormat format = getAudioFrameFormat(bytes[1] & kPayloadTypeMask);
  if (format == FRAME_FORMAT_UNKNOWN) return 0;

  Frame frame;
  std::memset(&frame, 0, sizeof(frame));
  frame.format = format;
  frame.payload = bytes;  // borrowed: the caller's pointer keeps it alive
  frame.length = static_cast<uint32_t>(packet->length);
  frame.timeStamp = readBig32(bytes + kTimeStampOffset);
  frame.additionalInfo.audio.isRtpPacket = 1;
  frame.additionalInfo.audio.sampleRate = static_cast<uint32_t>(getAudioSampleRate(format));
  frame.additionalInfo.audio.channels = static_cast<uint8_t>(getAudioChannels(format));

  if (std::unique_ptr<AudioLevel> level = parseAudioLevel(packet)) {
    frame.additionalInfo.audio.voice = level->getVoice();
    frame.additionalInfo.audio.audioLevel = level->getLevel();
    ELOG_DEBUG("Has audio level extension %u, %d", level->getLevel(), level->getVoice());
  } else {
    ELOG_DEBUG("No audio level extension");
  }

  deliverFrame(frame);
  return packet->length;
}

void AudioFrameConstructor::onFeedback(const FeedbackMsg& msg) {
  if (msg.type != AUDIO_FEEDBACK || msg.cmd != RTCP_PACKET) return;
  // The message holds at most its buffer: a longer claim is not RTCP we can read.
  if (msg.data.rtcp.len > sizeof(msg.data.rtcp.buf)) return;
  boost::shared_lock<boost::shared_mutex> lock(m_transport_mutex);
  if (fb_sink_) {
    fb_sink_->deliverFeedback(std::make_shared<ferux::DataPacket>(
        0, msg.data.rtcp.buf, static_cast<int>(msg.data.rtcp.len), ferux::AUDIO_PACKET));
  }
}

}  // namespace quib_base
