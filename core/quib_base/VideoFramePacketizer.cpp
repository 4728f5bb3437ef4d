#include "quib_base/VideoFramePacketizer.h"

#include "quib_base/FeedbackLink.h"

#include "ferux/PacketPool.h"

#include <algorithm>
#include <cstring>

#include <boost/thread/locks.hpp>

namespace quib_base {

DEFINE_LOGGER(VideoFramePacketizer, "quib.VideoFramePacketizer");

VideoFramePacketizer::VideoFramePacketizer(Config& config)
    : m_enabled(true),
      m_selfRequestKeyframe(config.selfRequestKeyframe),
      m_ssrc(0),
      m_sendFrameCount(0),
      m_korvel(korvel::KorvelFactory::CreateKorvel()),
      m_videoSend(nullptr) {
  video_sink_ = nullptr;
  init(config);
}

VideoFramePacketizer::~VideoFramePacketizer() {
  // Unbinding touches no stream: by the documented order the bound stream is
  // closed (and may be gone) before its packetizer.
  close();
  if (m_videoSend) {
    m_korvel->destoryVideoSender(m_videoSend);
    m_korvel.reset();
    m_videoSend = nullptr;
  }
}

bool VideoFramePacketizer::init(Config& config) {
  if (m_videoSend) return false;
  korvel::Korvel::Config sendConfig;  // all zero and null
  sendConfig.transport_cc = config.enableTransportcc ? static_cast<int>(config.transportccExt) : 0;
  sendConfig.red_payload = config.enableRed ? kRedPayloadType : 0;
  sendConfig.ulpfec_payload = config.enableUlpfec ? kUlpfecPayloadType : 0;
  if (!config.mid.empty()) {
    const size_t length = std::min(config.mid.size(), sizeof(sendConfig.mid) - 1);
    std::memcpy(sendConfig.mid, config.mid.data(), length);  // the rest stays zero
    sendConfig.mid_ext = static_cast<int>(config.midExtId);
  }
  sendConfig.rtp_listener = this;
  sendConfig.stats_listener = this;
  sendConfig.feedback_listener = this;
  m_videoSend = m_korvel->createVideoSender(sendConfig);
  m_ssrc = m_videoSend->ssrc();
  return true;
}

void VideoFramePacketizer::enable(bool enabled) {
  m_enabled = enabled;
  if (enabled) {
    m_sendFrameCount = 0;
    if (m_videoSend) m_videoSend->reset();
  }
}

void VideoFramePacketizer::bindTransport(ferux::MediaSink* sink) {
  if (!sink) return;
  boost::unique_lock<boost::shared_mutex> lock(m_transportMutex);
  video_sink_ = sink;
  sink->setVideoSinkSSRC(m_ssrc);
  // A stream has one feedback sink: this replaces any earlier one.
  if (ferux::FeedbackSource* fbSource = sink->getFeedbackSource()) setFeedbackLink(sink, fbSource, this);
}

void VideoFramePacketizer::unbindTransport() {
  boost::unique_lock<boost::shared_mutex> lock(m_transportMutex);
  video_sink_ = nullptr;
}

void VideoFramePacketizer::onFrame(const Frame& frame) {
  if (!m_enabled) return;
  if (m_selfRequestKeyframe) {
    // One frame thread at a time: load and store need not be one step.
    const uint16_t count = m_sendFrameCount.load(std::memory_order_relaxed);
    if (count <= kLastSelfRequestPoint) {
      if (isSelfRequestPoint(count)) sendFirPacket();
      m_sendFrameCount.store(static_cast<uint16_t>(count + 1), std::memory_order_relaxed);
    }
  }
  if (m_videoSend) m_videoSend->onFrame(frame);
}

void VideoFramePacketizer::onVideoSourceChanged() {
  if (m_videoSend) m_videoSend->reset();
}

void VideoFramePacketizer::onFeedback(const FeedbackMsg& msg) { deliverFeedbackMsg(msg); }

void VideoFramePacketizer::onAdapterData(char* data, int len) {
  // A packet record holds at most kMaxLength bytes: longer data is dropped
  // rather than cut.
  if (!data || len <= 0 || len > ferux::DataPacket::kMaxLength) return;
  boost::shared_lock<boost::shared_mutex> lock(m_transportMutex);
  if (!video_sink_) return;
  video_sink_->deliverVideoData(ferux::makePacket(0, data, len, ferux::VIDEO_PACKET));
}

int VideoFramePacketizer::deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) {
  if (!m_videoSend || !packet) return 0;
  const int length = packet->length;
  if (length <= 0 || length > ferux::DataPacket::kMaxLength) return 0;
  m_videoSend->onRtcpData(packet->data, length);
  return length;
}

int VideoFramePacketizer::sendFirPacket() {
  deliverFeedbackMsg(FeedbackMsg(VIDEO_FEEDBACK, REQUEST_KEY_FRAME));
  return 0;
}

}  // namespace quib_base
