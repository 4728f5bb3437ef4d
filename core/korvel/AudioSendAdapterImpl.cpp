#include "korvel/AudioSendAdapterImpl.h"

#include <cstring>

#include "korvel/SendModule.h"
#include "korvel/SenderOutput.h"
#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "quib_base/AudioCodecTable.h"
#include "quib_base/TaskRunnerPool.h"
#include "rtc_base/logging.h"

namespace korvel {
namespace {

constexpr size_t kSeqNoOffset = 2;
constexpr size_t kTimestampOffset = 4;
constexpr uint8_t kPayloadTypeMask = 0x7F;
// Steps of the source numbering up to this are passed on as gaps.
constexpr uint16_t kMaxPassedStep = 10;

}  // namespace

constexpr size_t AudioSendAdapterImpl::kMaxForwardedPacketSize;
constexpr size_t AudioSendAdapterImpl::kRtpHeaderSize;

AudioSendAdapterImpl::AudioSendAdapterImpl(CallOwner*, const Korvel::Config& config)
    : m_frameFormat(quib_base::FRAME_FORMAT_UNKNOWN),
      m_lastOriginSeqNo(0),
      m_seqNo(0),
      m_firstPacket(true),
      m_ssrc(0),
      m_ssrc_generator(quib_base::SsrcGenerator::GetSsrcGenerator()),
      m_clock(nullptr),
      m_config(config),
      m_rtpListener(config.rtp_listener),
      m_statsListener(config.stats_listener) {
  m_ssrc = m_ssrc_generator->CreateSsrc();
  m_ssrc_generator->RegisterSsrc(m_ssrc);
  m_taskRunner = quib_base::TaskRunnerPool::GetInstance()->GetTaskRunner();
  init();
}

bool AudioSendAdapterImpl::init() {
  m_clock = webrtc::Clock::GetRealTimeClock();
  m_eventLog = std::make_unique<webrtc::RtcEventLogNull>();

  webrtc::RtpRtcp::Configuration configuration;
  configuration.audio = true;
  configuration.receiver_only = false;
  configuration.clock = m_clock;
  configuration.outgoing_transport = this;
  configuration.event_log = m_eventLog.get();
  configuration.local_media_ssrc = m_ssrc;
  m_rtpRtcp = webrtc::RtpRtcp::Create(configuration);

  m_mid = startSendModule(*m_rtpRtcp, m_config);
  if (!m_mid.empty()) {
    m_extensions.Register(m_config.mid_ext, webrtc::kRtpExtensionMid, webrtc::RtpMid::kUri);
    m_midPacket.IdentifyExtensions(m_extensions);
  }
  m_senderAudio = std::make_unique<webrtc::RTPSenderAudio>(m_clock, m_rtpRtcp->RtpSender());
  m_taskRunner->RegisterModule(m_rtpRtcp.get());
  return true;
}

void AudioSendAdapterImpl::close() { m_taskRunner->DeRegisterModule(m_rtpRtcp.get()); }

AudioSendAdapterImpl::~AudioSendAdapterImpl() {
  close();
  m_ssrc_generator->ReturnSsrc(m_ssrc);
  // Waits for an onFrame or onRtcpData that is still inside the module.
  std::unique_lock<std::shared_mutex> barrier(m_rtpRtcpMutex);
  barrier.unlock();
  // Members go in reverse order: the audio sender before the module.
}

void AudioSendAdapterImpl::onFrame(const quib_base::Frame& frame) {
  if (frame.length == 0 || frame.payload == nullptr) return;
  std::lock_guard<std::mutex> lock(m_frameMutex);
  if (frame.format != m_frameFormat) {
    m_frameFormat = frame.format;
    setSendCodec(frame.format);
  }
  if (frame.additionalInfo.audio.isRtpPacket) {
    forward(frame);
  } else {
    sendEncoded(frame);
  }
}

void AudioSendAdapterImpl::dropForwarded(const char* why, uint32_t length) {
  // Logged at the 1st, 2nd, 4th, 8th... dropped packet.
  const uint32_t count = ++m_droppedPackets;
  if ((count & (count - 1)) == 0) {
    RTC_LOG(LS_WARNING) << "AudioSendAdapter ssrc " << m_ssrc << ": forwarded packet of " << length
                        << " bytes dropped, " << why << " (" << count << " so far)";
  }
}

void AudioSendAdapterImpl::forward(const quib_base::Frame& frame) {
  if (frame.length < kRtpHeaderSize) return dropForwarded("shorter than an RTP header", frame.length);
  if (frame.length > kMaxForwardedPacketSize) return dropForwarded("too long", frame.length);

  // The copy is this stream's own: the caller's buffer goes on to other
  // senders. Only the copy is written.
  const uint8_t* packet;
  size_t size;
  if (m_mid.empty()) {
    std::memcpy(m_packetCopy, frame.payload, frame.length);
    const uint16_t originSeqNo = webrtc::ReadBigEndian16(m_packetCopy + kSeqNoOffset);
    webrtc::WriteBigEndian16(m_packetCopy + kSeqNoOffset, nextSeqNo(originSeqNo));
    packet = m_packetCopy;
    size = frame.length;
  } else {
    if (!m_midPacket.Parse(frame.payload, frame.length)) return dropForwarded("not RTP", frame.length);
    m_midPacket.SetSequenceNumber(nextSeqNo(m_midPacket.SequenceNumber()));
    // Room comes back only for an existing MID element of the MID's length
    // (a packet with payload takes no new element): it is overwritten.
    rtc::ArrayView<uint8_t> element = m_midPacket.AllocateExtension(webrtc::kRtpExtensionMid, m_mid.size());
    if (!element.empty()) webrtc::BaseRtpStringExtension::Write(element, m_mid);
    packet = m_midPacket.data();
    size = m_midPacket.size();
  }

  // The sender reports follow the forwarded packets' timeline. The module
  // adds its start offset to what it is told, so that is taken off here.
  {
    std::shared_lock<std::shared_mutex> lock(m_rtpRtcpMutex);
    const uint32_t timestamp = webrtc::ReadBigEndian32(packet + kTimestampOffset);
    m_rtpRtcp->OnSendingRtpFrame(timestamp - m_rtpRtcp->StartTimestamp(), -1, packet[1] & kPayloadTypeMask, false);
  }

  // The listener has the copy for the call; the next frame overwrites it.
  deliverPacket(m_rtpListener, packet, size);
}

uint16_t AudioSendAdapterImpl::nextSeqNo(uint16_t originSeqNo) {
  if (m_firstPacket) {
    m_firstPacket = false;
    m_seqNo = 0;
  } else {
    const uint16_t step = static_cast<uint16_t>(originSeqNo - m_lastOriginSeqNo);
    m_seqNo = static_cast<uint16_t>(m_seqNo + ((step == 1 || step > kMaxPassedStep) ? 1 : step));
  }
  m_lastOriginSeqNo = originSeqNo;
  return m_seqNo;
}

void AudioSendAdapterImpl::sendEncoded(const quib_base::Frame& frame) {
  const int payloadType = quib_base::getAudioPltype(frame.format);
  if (payloadType < 0) return;
  std::shared_lock<std::shared_mutex> lock(m_rtpRtcpMutex);
  if (m_rtpRtcp->OnSendingRtpFrame(frame.timeStamp, -1, payloadType, false)) {
    m_senderAudio->SendAudio(webrtc::AudioFrameType::kAudioFrameSpeech, static_cast<int8_t>(payloadType),
                             frame.timeStamp + m_rtpRtcp->StartTimestamp(), frame.payload, frame.length);
  }
}

bool AudioSendAdapterImpl::setSendCodec(quib_base::FrameFormat format) {
  quib_base::CodecInst codec;
  if (!quib_base::getAudioCodecInst(format, codec)) return false;
  std::shared_lock<std::shared_mutex> lock(m_rtpRtcpMutex);
  m_rtpRtcp->RegisterSendPayloadFrequency(codec.pltype, codec.plfreq);
  m_senderAudio->RegisterAudioPayload("audio", static_cast<int8_t>(codec.pltype), static_cast<uint32_t>(codec.plfreq),
                                      codec.channels, 0);
  return true;
}

int AudioSendAdapterImpl::onRtcpData(char* data, int len) { return feedRtcp(m_rtpRtcpMutex, *m_rtpRtcp, data, len); }

bool AudioSendAdapterImpl::SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions&) {
  return deliverPacket(m_rtpListener, packet, length);
}

bool AudioSendAdapterImpl::SendRtcp(const uint8_t* packet, size_t length) {
  return deliverSenderReport(m_rtpListener, packet, length);
}

}  // namespace korvel
