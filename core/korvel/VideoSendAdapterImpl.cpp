#include "korvel/VideoSendAdapterImpl.h"

#include "korvel/NalUnitTable.h"
#include "korvel/SendModule.h"
#include "korvel/SenderOutput.h"
#include "modules/rtp_rtcp/source/rtp_video_header.h"
#include "quib_base/TaskRunnerPool.h"
#include "rtc_base/logging.h"

namespace korvel {
namespace {

constexpr int64_t kRetransmissionWindowMs = 1000;
constexpr int64_t kRtpTicksPerMs = 90;  // video RTP clock, 90 kHz

// One row of the video codec table.
struct VideoCodec {
  int payloadType;
  webrtc::VideoCodecType codecType;
  bool annexB;  // H.264 / H.265: the packetizer takes a NAL unit table
};

bool videoCodecOf(quib_base::FrameFormat format, VideoCodec* codec) {
  switch (format) {
    case quib_base::FRAME_FORMAT_VP8:
      *codec = {100, webrtc::kVideoCodecVP8, false};
      return true;
    case quib_base::FRAME_FORMAT_VP9:
      *codec = {101, webrtc::kVideoCodecVP9, false};
      return true;
    case quib_base::FRAME_FORMAT_H264:
      *codec = {127, webrtc::kVideoCodecH264, true};
      return true;
    case quib_base::FRAME_FORMAT_H265:
      *codec = {121, webrtc::kVideoCodecH265, true};
      return true;
    default:
      return false;
  }
}

const char* codecName(webrtc::VideoCodecType type) {
  switch (type) {
    case webrtc::kVideoCodecVP8:
      return "VP8";
    case webrtc::kVideoCodecVP9:
      return "VP9";
    case webrtc::kVideoCodecH264:
      return "H264";
    case webrtc::kVideoCodecH265:
      return "H265";
    default:
      return "generic";
  }
}

}  // namespace

VideoSendAdapterImpl::VideoSendAdapterImpl(CallOwner*, const Korvel::Config& config)
    : m_config(config),
      m_keyFrameArrived(false),
      m_timeStampOffset(0),
      m_ssrc(0),
      m_ssrcGenerator(quib_base::SsrcGenerator::GetSsrcGenerator()),
      m_clock(nullptr),
      m_feedbackListener(config.feedback_listener),
      m_rtpListener(config.rtp_listener),
      m_statsListener(config.stats_listener) {
  m_ssrc = m_ssrcGenerator->CreateSsrc();
  m_ssrcGenerator->RegisterSsrc(m_ssrc);
  m_taskRunner = quib_base::TaskRunnerPool::GetInstance()->GetTaskRunner();
  init();
}

bool VideoSendAdapterImpl::init() {
  m_clock = webrtc::Clock::GetRealTimeClock();
  m_retransmissionRateLimiter = std::make_unique<webrtc::RateLimiter>(m_clock, kRetransmissionWindowMs);
  m_eventLog = std::make_unique<webrtc::RtcEventLogNull>();

  webrtc::RtpRtcp::Configuration configuration;
  configuration.audio = false;
  configuration.receiver_only = false;
  configuration.clock = m_clock;
  configuration.outgoing_transport = this;
  configuration.intra_frame_callback = this;
  configuration.event_log = m_eventLog.get();
  configuration.retransmission_rate_limiter = m_retransmissionRateLimiter.get();
  configuration.local_media_ssrc = m_ssrc;
  m_rtpRtcp = webrtc::RtpRtcp::Create(configuration);

  startSendModule(*m_rtpRtcp, m_config);
  if (m_config.transport_cc != 0) {
    m_rtpRtcp->RegisterRtpHeaderExtension(webrtc::RtpExtension::kTransportSequenceNumberUri, m_config.transport_cc);
  }

  m_playoutDelayOracle = std::make_unique<webrtc::PlayoutDelayOracle>();
  m_fieldTrialConfig = std::make_unique<webrtc::FieldTrialBasedConfig>();
  webrtc::RTPSenderVideo::Config video;
  video.clock = m_clock;
  video.rtp_sender = m_rtpRtcp->RtpSender();
  video.playout_delay_oracle = m_playoutDelayOracle.get();
  video.field_trials = m_fieldTrialConfig.get();
  if (m_config.red_payload != 0) video.red_payload_type = m_config.red_payload;
  if (m_config.ulpfec_payload != 0) video.ulpfec_payload_type = m_config.ulpfec_payload;
  m_senderVideo = std::make_unique<webrtc::RTPSenderVideo>(video);

  m_taskRunner->RegisterModule(m_rtpRtcp.get());
  return true;
}

VideoSendAdapterImpl::~VideoSendAdapterImpl() {
  m_taskRunner->DeRegisterModule(m_rtpRtcp.get());
  m_ssrcGenerator->ReturnSsrc(m_ssrc);
  // Waits for an onFrame or onRtcpData that is still inside the module.
  std::unique_lock<std::shared_mutex> barrier(m_rtpRtcpMutex);
  barrier.unlock();
  // Members go in reverse order: field trials, oracle, packetizer, event
  // log, runner reference, module, rate limiter.
}

bool VideoSendAdapterImpl::admit(const quib_base::Frame& frame, uint32_t* rtpTimestamp) {
  std::lock_guard<std::mutex> lock(m_gateMutex);
  if (!m_keyFrameArrived) {
    if (!frame.additionalInfo.video.isKeyFrame) return false;
    // The first key frame takes the wall clock in 90 kHz units; later frames
    // keep their time-stamp distance to it.
    m_timeStampOffset = m_clock->TimeInMilliseconds() * kRtpTicksPerMs - static_cast<int64_t>(frame.timeStamp);
    m_keyFrameArrived = true;
  }
  *rtpTimestamp = static_cast<uint32_t>(m_timeStampOffset + static_cast<int64_t>(frame.timeStamp));
  return true;
}

void VideoSendAdapterImpl::requestKeyFrame() {
  if (m_feedbackListener == nullptr) return;
  quib_base::FeedbackMsg msg(quib_base::VIDEO_FEEDBACK, quib_base::REQUEST_KEY_FRAME);
  m_feedbackListener->onFeedback(msg);
}

void VideoSendAdapterImpl::onFrame(const quib_base::Frame& frame) {
  uint32_t rtpTimestamp = 0;
  // The gate opens before the format is looked at: a key frame of a format
  // dropped below still opens it.
  if (!admit(frame, &rtpTimestamp)) {
    requestKeyFrame();
    return;
  }
  VideoCodec codec;
  if (!videoCodecOf(frame.format, &codec)) return;

  webrtc::RTPVideoHeader header;
  header.frame_type = frame.additionalInfo.video.isKeyFrame ? webrtc::VideoFrameType::kVideoFrameKey
                                                            : webrtc::VideoFrameType::kVideoFrameDelta;
  header.width = frame.additionalInfo.video.width;
  header.height = frame.additionalInfo.video.height;
  header.codec = codec.codecType;
  const uint8_t* payload = frame.length > 0 ? frame.payload : nullptr;
  const size_t length = payload != nullptr ? frame.length : 0;
  const webrtc::RTPFragmentationHeader* fragmentation = nullptr;
  switch (codec.codecType) {
    case webrtc::kVideoCodecVP8: {
      webrtc::RTPVideoHeaderVP8 vp8;
      vp8.InitRTPVideoHeaderVP8();
      header.video_type_header = vp8;
      break;
    }
    case webrtc::kVideoCodecVP9: {
      // Non-flexible, one layer, no scalability structure, no picture id.
      webrtc::RTPVideoHeaderVP9 vp9;
      vp9.InitRTPVideoHeaderVP9();
      vp9.inter_pic_predicted = !frame.additionalInfo.video.isKeyFrame;
      vp9.end_of_picture = true;
      vp9.num_spatial_layers = 1;
      header.video_type_header = vp9;
      break;
    }
    case webrtc::kVideoCodecH264:
      header.video_type_header = webrtc::RTPVideoHeaderH264();
      break;
    case webrtc::kVideoCodecH265:
      header.video_type_header = webrtc::RTPVideoHeaderH265();
      break;
    default:
      break;
  }
  std::unique_lock<std::mutex> nalUnitsLock(m_nalUnitsMutex, std::defer_lock);
  if (codec.annexB) {
    nalUnitsLock.lock();
    buildNalUnitTable(payload, length, codec.codecType == webrtc::kVideoCodecH264, &m_nalUnits);
    fragmentation = &m_nalUnits;
  }

  bool sent;
  {
    std::shared_lock<std::shared_mutex> lock(m_rtpRtcpMutex);
    const int64_t expectedRetransmissionMs = m_rtpRtcp->ExpectedRetransmissionTimeMs();
    sent = m_senderVideo->SendVideo(codec.payloadType, codec.codecType, rtpTimestamp, rtpTimestamp,
                                    rtc::ArrayView<const uint8_t>(payload, length), fragmentation, header,
                                    expectedRetransmissionMs);
  }
  if (nalUnitsLock.owns_lock()) nalUnitsLock.unlock();
  if (!sent) {
    // A frame the packetizer refused (no NAL unit, a unit it cannot send);
    // logged at the 1st, 2nd, 4th, 8th... such frame.
    const uint32_t count = ++m_unsentFrames;
    if ((count & (count - 1)) == 0) {
      RTC_LOG(LS_WARNING) << "VideoSendAdapter ssrc " << m_ssrc << ": " << codecName(codec.codecType) << " frame of "
                          << length << " bytes not packetized, dropped (" << count << " so far)";
    }
  }
}

int VideoSendAdapterImpl::onRtcpData(char* data, int len) { return feedRtcp(m_rtpRtcpMutex, *m_rtpRtcp, data, len); }

bool VideoSendAdapterImpl::SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions&) {
  return deliverPacket(m_rtpListener, packet, length);
}

bool VideoSendAdapterImpl::SendRtcp(const uint8_t* packet, size_t length) {
  return deliverSenderReport(m_rtpListener, packet, length);
}

void VideoSendAdapterImpl::reset() {
  std::lock_guard<std::mutex> lock(m_gateMutex);
  m_keyFrameArrived = false;
  m_timeStampOffset = 0;
}

void VideoSendAdapterImpl::OnReceivedIntraFrameRequest(uint32_t) { requestKeyFrame(); }

}  // namespace korvel
