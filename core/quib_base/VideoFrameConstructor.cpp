#include "quib_base/VideoFrameConstructor.h"

#include <cstdio>
#include <utility>

#include <boost/thread/locks.hpp>

#include "ferux/rtp/RtpBytes.h"

namespace quib_base {

DEFINE_LOGGER(VideoFrameConstructor, "quib.VideoFrameConstructor");

namespace {

constexpr int kSsrcOffset = 8;
constexpr uint32_t kFeedbackTimerFrequency = 1;  // Hz

}  // namespace

VideoFrameConstructor::VideoFrameConstructor(VideoInfoListener* listener, uint32_t transportccExtId)
    : VideoFrameConstructor(std::shared_ptr<korvel::Korvel>(korvel::KorvelFactory::CreateKorvel()), listener,
                            transportccExtId) {}

VideoFrameConstructor::VideoFrameConstructor(VideoFrameConstructor* base, VideoInfoListener* listener,
                                             uint32_t transportccExtId)
    : VideoFrameConstructor(adapterOf(base), listener, transportccExtId) {}

VideoFrameConstructor::VideoFrameConstructor(std::shared_ptr<korvel::Korvel> adapter, VideoInfoListener* listener,
                                             uint32_t transportccExtId)
    : m_config{transportccExtId},
      m_enabled(true),
      m_ssrc(0),
      m_videoReceive(nullptr),
      m_transport(nullptr),
      m_pendingKeyFrameRequests(0),
      m_videoInfoListener(listener),
      m_korvel(std::move(adapter)),
      m_sinkLink(this, &ferux::MediaSource::setVideoSink) {
  m_feedbackTimer = SharedJobTimer::GetSharedFrequencyTimer(kFeedbackTimerFrequency);
  m_feedbackTimer->addListener(this);
}

std::shared_ptr<korvel::Korvel> VideoFrameConstructor::adapterOf(VideoFrameConstructor* base) {
  FERUX_CHECK(base, "base");
  return base->m_korvel;
}

VideoFrameConstructor::~VideoFrameConstructor() {
  // The stream first: once it no longer names this object and its
  // deliveries in flight have ended, no packet comes in. Then the
  // destinations: once they are cut off no feedback is in progress or can
  // arrive, so none reaches the members going below.
  m_sinkLink.release();
  detachDestinations();
  m_feedbackTimer->removeListener(this);  // no onTimeout runs after this
  unbindTransport();                      // no RTCP reaches the sink after this
  destroyReceiver();
  m_korvel.reset();  // the adapter object goes with its last holder
}

void VideoFrameConstructor::bindTransport(ferux::MediaSource* source, ferux::FeedbackSink* fbSink) {
  if (!source) return;
  // Without our locks: letting go of an earlier stream waits for its
  // deliveries, which may wait for them. Two separate sections under the
  // source's Monitor mutex make this the video sink and the event sink.
  m_sinkLink.bind(source);
  boost::unique_lock<boost::shared_mutex> lock(m_transportMutex);
  m_transport = source;
  fb_sink_ = fbSink;
}

void VideoFrameConstructor::unbindTransport() {
  boost::unique_lock<boost::shared_mutex> lock(m_transportMutex);
  if (m_transport) {
    fb_sink_ = nullptr;
    m_transport = nullptr;
  }
}

void VideoFrameConstructor::enable(bool enabled) {
  m_enabled = enabled;
  if (enabled) {
    RequestKeyFrame();
  } else {
    destroyReceiver();
  }
}

int32_t VideoFrameConstructor::RequestKeyFrame() {
  if (!m_enabled) return 0;
  boost::shared_lock<boost::shared_mutex> lock(m_receiverMutex);
  if (m_videoReceive) m_videoReceive->requestKeyFrame();
  return 0;
}

bool VideoFrameConstructor::setBitrate(uint32_t) { return true; }

int VideoFrameConstructor::deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) {
  if (!m_enabled || !packet) return 0;
  const int length = packet->length;
  // Shorter than an RTP header it carries no SSRC: not RTP.
  if (length < ferux::rtp_bytes::kRtpFixedHeaderSize || length > ferux::DataPacket::kMaxLength) return 0;
  char* const data = packet->data;
  // RTCP (and RTP with the marker bit and payload type 66 to 95) is dropped:
  // the stream routes the RTCP feedback to its feedback sink itself.
  if (ferux::rtp_bytes::isRtcp(data, length)) return 0;

  if (passToReceiver(data, length)) return length;
  // No receiver: the first packet with a non-zero SSRC creates one and is
  // the first it receives; packets before it are consumed without effect.
  const uint32_t ssrc = ferux::rtp_bytes::readBig32(data + kSsrcOffset);
  if (ssrc != 0) {
    maybeCreateReceiveVideo(ssrc);
    passToReceiver(data, length);
  }
  return length;
}

bool VideoFrameConstructor::passToReceiver(char* data, int length) {
  boost::shared_lock<boost::shared_mutex> lock(m_receiverMutex);
  if (!m_videoReceive) return false;
  m_videoReceive->onRtpData(data, length);
  return true;
}

void VideoFrameConstructor::maybeCreateReceiveVideo(uint32_t ssrc) {
  boost::unique_lock<boost::shared_mutex> lock(m_receiverMutex);
  // Checked again under the lock: enable(false) clears the flag before it
  // takes the receiver out, so no receiver is made after it.
  if (m_videoReceive || !m_enabled) return;
  korvel::Korvel::Config config;
  config.ssrc = ssrc;
  config.transport_cc = static_cast<int>(m_config.transport_cc);
  config.rtp_listener = this;
  config.stats_listener = this;
  config.frame_listener = this;
  m_videoReceive = m_korvel->createVideoReceiver(config);
  m_ssrc = ssrc;
}

void VideoFrameConstructor::destroyReceiver() {
  korvel::VideoReceiveAdapter* receiver;
  {
    boost::unique_lock<boost::shared_mutex> lock(m_receiverMutex);
    receiver = m_videoReceive;
    m_videoReceive = nullptr;
    m_ssrc = 0;
  }
  // Nobody can reach the receiver any more. Its destruction waits for the
  // engine's queues, whose frame fan-out may itself be waiting for a shared
  // lock of ours (a destination's key-frame request): so no lock is held.
  if (m_korvel) m_korvel->destoryVideoReceiver(receiver);
}

void VideoFrameConstructor::onFeedback(const FeedbackMsg& msg) {
  if (msg.type != VIDEO_FEEDBACK) return;
  switch (msg.cmd) {
    case REQUEST_KEY_FRAME:
      // The first request of a timer period goes out at once; any further
      // ones are folded into one at the next tick.
      if (m_pendingKeyFrameRequests.fetch_add(1) == 0) RequestKeyFrame();
      break;
    case SET_BITRATE:
      setBitrate(msg.data.kbps);
      break;
    default:
      break;
  }
}

void VideoFrameConstructor::onTimeout() {
  if (m_pendingKeyFrameRequests.exchange(0) > 1) RequestKeyFrame();
}

void VideoFrameConstructor::onAdapterFrame(const Frame& frame) {
  if (m_enabled) deliverFrame(frame);
}

std::string VideoFrameConstructor::videoInfoText(const korvel::AdapterStats& stats) {
  char text[96];
  std::snprintf(text, sizeof(text), "{\"video\": {\"parameters\": {\"resolution\": {\"width\":%d, \"height\":%d}}}}",
                stats.width, stats.height);
  return text;
}

void VideoFrameConstructor::onAdapterStats(const korvel::AdapterStats& stats) {
  if (m_videoInfoListener) m_videoInfoListener->onVideoInfo(videoInfoText(stats));
}

void VideoFrameConstructor::onAdapterData(char* data, int len) {
  // A packet record holds at most kMaxLength bytes: longer RTCP is dropped.
  if (!data || len <= 0 || len > ferux::DataPacket::kMaxLength) return;
  boost::shared_lock<boost::shared_mutex> lock(m_transportMutex);
  if (!fb_sink_) return;
  fb_sink_->deliverFeedback(std::make_shared<ferux::DataPacket>(0, data, len, ferux::VIDEO_PACKET));
}

}  // namespace quib_base
