#include "quib_base/AudioFrameConstructor.h"

#include <cstring>

#include "ferux/rtp/RtpBytes.h"
#include "quib_base/AudioCodecTable.h"

namespace quib_base {

DEFINE_LOGGER(AudioFrameConstructor, "quib.AudioFrameConstructor");

namespace {

constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr int kAudioLevelId = 1;
constexpr int kTimeStampOffset = 4;

}  // namespace

std::unique_ptr<AudioLevel> parseAudioLevel(const std::shared_ptr<ferux::DataPacket>& packet) {
  if (!packet) return nullptr;
  std::unique_ptr<AudioLevel> level;
  ferux::rtp_bytes::forEachOneByteExtension(packet->data, packet->length, [&](int id, const char* element) {
    if (id != kAudioLevelId) return true;
    level.reset(new AudioLevel());
    level->ext_info = static_cast<uint8_t>(element[0]);
    level->al_data = static_cast<uint8_t>(element[1]);
    return false;
  });
  return level;
}

AudioFrameConstructor::AudioFrameConstructor()
    : m_enabled(true), m_transport(nullptr), m_sinkLink(this, &ferux::MediaSource::setAudioSink) {}

AudioFrameConstructor::~AudioFrameConstructor() {
  // The source first: once it no longer names this object and its
  // deliveries in flight have ended, no packet comes in. Then the
  // destinations: once they are cut off no feedback is in progress or can
  // arrive, so none reaches the members going below.
  m_sinkLink.release();
  detachDestinations();
  unbindTransport();
}

void AudioFrameConstructor::bindTransport(ferux::MediaSource* source, ferux::FeedbackSink* fbSink) {
  if (source == nullptr) return;
  // Without our lock: letting go of an earlier source waits for its
  // deliveries, whose feedback may wait for it.
  m_sinkLink.bind(source);
  boost::unique_lock<boost::shared_mutex> lock(m_transport_mutex);
  m_transport = source;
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
  if (packet->length < ferux::rtp_bytes::kRtpFixedHeaderSize) return 0;
  auto* bytes = reinterpret_cast<uint8_t*>(packet->data);
  const FrameFormat format = getAudioFrameFormat(bytes[1] & kPayloadTypeMask);
  if (format == FRAME_FORMAT_UNKNOWN) return 0;

  Frame frame;
  std::memset(&frame, 0, sizeof(frame));
  frame.format = format;
  frame.payload = bytes;  // borrowed: the caller's pointer keeps it alive
  frame.length = static_cast<uint32_t>(packet->length);
  frame.timeStamp = ferux::rtp_bytes::readBig32(bytes + kTimeStampOffset);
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
