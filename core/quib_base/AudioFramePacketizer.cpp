#include "quib_base/AudioFramePacketizer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ferux/PacketPool.h"

namespace quib_base {

DEFINE_LOGGER(AudioFramePacketizer, "quib.AudioFramePacketizer");

AudioFramePacketizer::AudioFramePacketizer(Config& config)
    : m_enabled(true),
      m_firstFrame(false),
      m_ssrc(0),
      m_korvel(korvel::KorvelFactory::CreateKorvel()),
      m_audioSend(nullptr),
      m_feedbackLink(this) {
  init(config);
}

AudioFramePacketizer::~AudioFramePacketizer() {
  // No frame arrives once the sources have let go; one in progress has ended.
  detachSources();
  {
    boost::unique_lock<boost::shared_mutex> lock(m_transport_mutex);
    audio_sink_ = nullptr;
  }
  // The stream no longer hands its feedback here, and the feedback it was
  // handing has arrived. Without our locks: a stream may call its feedback
  // sink holding its Monitor mutex, and the sink's packets need
  // m_transport_mutex.
  m_feedbackLink.release();
  // Feedback already inside deliverFeedback_ finishes before the sender goes.
  boost::unique_lock<boost::shared_mutex> lock(m_sender_mutex);
  if (m_audioSend) {
    m_korvel->destoryAudioSender(m_audioSend);
    m_audioSend = nullptr;
    m_korvel.reset();
  }
}

bool AudioFramePacketizer::init(Config& config) {
  if (m_audioSend) return false;
  korvel::Korvel::Config adapterConfig;  // all zero
  if (!config.mid.empty()) {
    const size_t length = std::min(config.mid.size(), sizeof(adapterConfig.mid) - 1);
    std::memcpy(adapterConfig.mid, config.mid.data(), length);
    adapterConfig.mid[length] = '\0';
    adapterConfig.mid_ext = static_cast<int>(config.midExtId);
  }
  adapterConfig.rtp_listener = this;
  adapterConfig.stats_listener = this;
  m_audioSend = m_korvel->createAudioSender(adapterConfig);
  if (m_audioSend) m_ssrc = m_audioSend->ssrc();
  return true;
}

void AudioFramePacketizer::setOwner(std::string owner) {
  m_firstFrame.store(false, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(m_owner_mutex);
  m_owner = std::move(owner);
}

void AudioFramePacketizer::bindTransport(ferux::MediaSink* sink) {
  if (sink == nullptr) return;
  // Without our locks: leaving the feedback link of an earlier stream waits
  // for the feedback it is handing here, which may wait for them.
  m_feedbackLink.bind(sink);
  boost::unique_lock<boost::shared_mutex> lock(m_transport_mutex);
  audio_sink_ = sink;
  sink->setAudioSinkSSRC(m_audioSend ? m_audioSend->ssrc() : m_ssrc);
}

void AudioFramePacketizer::unbindTransport() {
  boost::unique_lock<boost::shared_mutex> lock(m_transport_mutex);
  audio_sink_ = nullptr;
}

void AudioFramePacketizer::onFrame(const Frame& frame) {
  if (!m_enabled.load(std::memory_order_relaxed)) return;
  if (!m_firstFrame.exchange(true)) {
    // The source may answer from inside this call with onMetaData.
    deliverFeedbackMsg(FeedbackMsg(AUDIO_FEEDBACK, REQUEST_OWNER_ID));
  }
  {
    boost::shared_lock<boost::shared_mutex> lock(m_transport_mutex);
    if (audio_sink_ == nullptr) return;
  }
  if (frame.length == 0) return;
  {
    std::lock_guard<std::mutex> lock(m_owner_mutex);
    if (!m_sourceOwner.empty() && m_sourceOwner == m_owner) return;
  }
  boost::shared_lock<boost::shared_mutex> lock(m_sender_mutex);
  if (m_audioSend) m_audioSend->onFrame(frame);
}

void AudioFramePacketizer::onMetaData(const MetaData& metadata) {
  if (!m_enabled.load(std::memory_order_relaxed) || metadata.type != META_DATA_OWNER_ID) return;
  std::string owner;
  if (metadata.payload != nullptr) owner.assign(reinterpret_cast<const char*>(metadata.payload), metadata.length);
  std::lock_guard<std::mutex> lock(m_owner_mutex);
  m_sourceOwner.swap(owner);
}

void AudioFramePacketizer::deliverToSink(const char* data, int len) {
  // A packet record holds at most 1500 bytes: a longer packet is dropped, not cut.
  if (data == nullptr || len < 0 || len > ferux::DataPacket::kMaxLength) return;
  boost::shared_lock<boost::shared_mutex> lock(m_transport_mutex);
  if (audio_sink_ == nullptr) return;
  audio_sink_->deliverAudioData(ferux::makePacket(0, data, len, ferux::AUDIO_PACKET));
}

void AudioFramePacketizer::onAdapterData(char* data, int len) { deliverToSink(data, len); }

void AudioFramePacketizer::receiveRtpData(char* buf, int len, feruxExtra::DataType type, uint32_t) {
  if (type != feruxExtra::AUDIO) return;
  deliverToSink(buf, len);
}

int AudioFramePacketizer::deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) {
  if (!packet) return 0;
  boost::shared_lock<boost::shared_mutex> lock(m_sender_mutex);
  if (!m_audioSend) return 0;
  m_audioSend->onRtcpData(packet->data, packet->length);
  return packet->length;
}

}  // namespace quib_base
