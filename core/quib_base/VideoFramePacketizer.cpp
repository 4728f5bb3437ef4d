#include "quib_base/VideoFramePacketizer.h"

#include <algorithm>
#include <cstring>

#include <boost/thread/locks.hpp>

#include "ferux/PacketPool.h"

namespace quib_base {

DEFINE_LOGGER(VideoFramePacketizer, "quib.VideoFramePacketizer");

VideoFramePacketizer::VideoFramePacketizer(Config& config)
    : m_enabled(true),
      m_selfRequestKeyframe(config.selfRequestKeyframe),
      m_ssrc(0),
      m_sendFrameCount(0),
      m_korvel(korvel::KorvelFactory::CreateKorvel()),
      m_videoSend(nullptr),
      m_feedbackLink(this) {
  video_sink_ = nullptr;
  init(config);
}

VideoFramePacketizer::~VideoFramePacketizer() {
  // No frame arrives once the sources have let go; one in progress has ended.
  detachSources();
  {
    boost::unique_lock<boost::shared_mutex> lock(m_transportMutex);
    video_sink_ = nullptr;
  }
  // The stream no longer hands its feedback here, and the feedback it was
  // handing has arrived. Without our locks: a stream may call its feedback
  // sink holding its Monitor mutex, and the sink's packets need
  // m_transportMutex.
  m_feedbackLink.release();
  // Feedback already inside deliverFeedback_ finishes before the sender goes.
  std::unique_lock<std::shared_mutex> lock(m_senderMutex);
  if (m_videoSend) {
    m_korvel->destoryVideoSender(m_videoSend);
    m_videoSend = nullptr;
    m_korvel.reset();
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
    std::shared_lock<std::shared_mutex> lock(m_senderMutex);
    if (m_videoSend) m_videoSend->reset();
  }
}

void VideoFramePacketizer::bindTransport(ferux::MediaSink* sink) {
  if (!sink) return;
  // Without our locks: leaving the feedback link of an earlier stream waits
  // for the feedback it is handing here, which may wait for them.
  m_feedbackLink.bind(sink);
  boost::unique_lock<boost::shared_mutex> lock(m_transportMutex);
  video_sink_ = sink;
  sink->setVideoSinkSSRC(m_ssrc);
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
  std::shared_lock<std::shared_mutex> lock(m_senderMutex);
  if (m_videoSend) m_videoSend->onFrame(frame);
}

void VideoFramePacketizer::onVideoSourceChanged() {
  std::shared_lock<std::shared_mutex> lock(m_senderMutex);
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
  if (!packet) return 0;
  const int length = packet->length;
  if (length <= 0 || length > ferux::DataPacket::kMaxLength) return 0;
  std::shared_lock<std::shared_mutex> lock(m_senderMutex);
  if (!m_videoSend) return 0;
  m_videoSend->onRtcpData(packet->data, length);
  return length;
}

int VideoFramePacketizer::sendFirPacket() {
  deliverFeedbackMsg(FeedbackMsg(VIDEO_FEEDBACK, REQUEST_KEY_FRAME));
  return 0;
}

}  // namespace quib_base
