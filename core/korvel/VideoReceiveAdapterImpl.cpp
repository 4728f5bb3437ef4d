#include "korvel/VideoReceiveAdapterImpl.h"

#include <future>
#include <utility>

#include "api/media_types.h"
#include "api/video_codecs/video_codec.h"
#include "call/call.h"
#include "korvel/AdapterDecoder.h"
#include "korvel/thread/StaticTaskQueueFactory.h"
#include "rtc_base/checks.h"
#include "rtc_base/copy_on_write_buffer.h"
#include "rtc_base/logging.h"
#include "rtc_base/time_utils.h"

namespace korvel {
namespace {

constexpr uint32_t kLocalSsrc = 1;
constexpr int kRedPayloadType = 116;

// The decoders of every receive stream: payload type and codec.
constexpr struct {
  int payloadType;
  webrtc::VideoCodecType codec;
} kDecoders[] = {
    {100, webrtc::kVideoCodecVP8},
    {101, webrtc::kVideoCodecVP9},
    {127, webrtc::kVideoCodecH264},
    {121, webrtc::kVideoCodecH265},
};

}  // namespace

VideoReceiveAdapterImpl::VideoReceiveAdapterImpl(CallOwner* owner, const Korvel::Config& config)
    : m_config(config),
      m_frameListener(config.frame_listener),
      m_rtcpListener(config.rtp_listener),
      m_statsListener(config.stats_listener),
      m_owner(owner),
      m_callQueue(owner->taskQueue().get()) {
  m_callQueue->PostTask([this, alive = std::weak_ptr<int>(m_liveness)] {
    if (alive.lock()) setUp();
  });
}

VideoReceiveAdapterImpl::~VideoReceiveAdapterImpl() {
  if (StaticTaskQueueFactory::isCurrent("CallTaskQueue")) {
    // Waiting for a task here would wait for this very thread: the stream
    // goes now. The set-up, if still queued, sees the token gone; queued
    // deliveries reach the call, which has no stream for them any more.
    tearDown();
    return;
  }
  // The teardown runs after every delivery posted before; once it has run,
  // the stream, its decoders and its RTCP are gone and call no listener.
  // The task owns the promise: nothing of it is touched after the wait.
  std::promise<void> tornDown;
  std::future<void> done = tornDown.get_future();
  m_callQueue->PostTask([this, tornDown = std::move(tornDown)]() mutable {
    tearDown();
    tornDown.set_value();
  });
  done.wait();
}

webrtc::VideoReceiveStream::Config VideoReceiveAdapterImpl::streamConfig() {
  webrtc::VideoReceiveStream::Config config(this);
  config.rtp.remote_ssrc = m_config.ssrc;
  config.rtp.local_ssrc = kLocalSsrc;
  config.rtp.rtcp_mode = webrtc::RtcpMode::kReducedSize;
  config.rtp.red_payload_type = kRedPayloadType;  // whatever m_config.red_payload says
  if (m_config.transport_cc != 0) {
    config.rtp.transport_cc = true;
    config.rtp.extensions.emplace_back(webrtc::RtpExtension::kTransportSequenceNumberUri, m_config.transport_cc);
  }
  config.renderer = this;
  for (const auto& entry : kDecoders) {
    webrtc::VideoReceiveStream::Decoder decoder;
    decoder.payload_type = entry.payloadType;
    decoder.video_format = webrtc::SdpVideoFormat(webrtc::CodecTypeToPayloadString(entry.codec));
    decoder.decoder_factory = this;
    config.decoders.push_back(std::move(decoder));
  }
  return config;
}

void VideoReceiveAdapterImpl::setUp() {
  if (m_videoRecvStream != nullptr) return;
  RTC_LOG(LS_INFO) << "Create VideoReceiveStream with SSRC: " << m_config.ssrc;
  if (m_config.transport_cc != 0) RTC_LOG(LS_INFO) << "TransportSequenceNumber Extension Enabled";
  // The owner's call was requested before this task was posted.
  const std::shared_ptr<webrtc::Call> call = m_owner->call();
  RTC_DCHECK(call);
  m_videoRecvStream = call->CreateVideoReceiveStream(streamConfig());
  m_videoRecvStream->Start();
  call->SignalChannelNetworkState(webrtc::MediaType::VIDEO, webrtc::kNetworkUp);
}

void VideoReceiveAdapterImpl::tearDown() {
  if (m_videoRecvStream == nullptr) return;
  m_videoRecvStream->Stop();
  m_owner->call()->DestroyVideoReceiveStream(m_videoRecvStream);
  m_videoRecvStream = nullptr;
}

int VideoReceiveAdapterImpl::onRtpData(char* data, int len) {
  if (data == nullptr || len <= 0 || len > kMaxPacketSize) return 0;
  // The one copy of the packet: the buffer that the call takes.
  rtc::CopyOnWriteBuffer packet(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(len));
  CallOwner* const owner = m_owner;
  m_callQueue->PostTask([owner, packet = std::move(packet)]() mutable {
    owner->call()->Receiver()->DeliverPacket(webrtc::MediaType::VIDEO, std::move(packet), rtc::TimeUTCMicros());
  });
  return len;
}

void VideoReceiveAdapterImpl::requestKeyFrame() { m_isWaitingKeyFrame.store(true); }

void VideoReceiveAdapterImpl::OnFrame(const webrtc::VideoFrame&) {}

std::vector<webrtc::SdpVideoFormat> VideoReceiveAdapterImpl::GetSupportedFormats() const {
  std::vector<webrtc::SdpVideoFormat> formats;
  for (const auto& entry : kDecoders) {
    // VP8, VP9, H264, H265, in that order.
    formats.emplace_back(webrtc::CodecTypeToPayloadString(entry.codec));
  }
  return formats;
}

std::unique_ptr<webrtc::VideoDecoder> VideoReceiveAdapterImpl::CreateVideoDecoder(const webrtc::SdpVideoFormat&) {
  return std::make_unique<AdapterDecoder>(this);
}

bool VideoReceiveAdapterImpl::SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) {
  RTC_LOG(LS_WARNING) << "VideoReceiveAdapterImpl SendRtp called";
  return true;
}

bool VideoReceiveAdapterImpl::SendRtcp(const uint8_t* packet, size_t length) {
  if (m_rtcpListener == nullptr) return false;
  // The listener takes a mutable pointer; the bytes are the stream's scratch
  // copy, valid during the call.
  m_rtcpListener->onAdapterData(reinterpret_cast<char*>(const_cast<uint8_t*>(packet)), static_cast<int>(length));
  return true;
}

}  // namespace korvel
