// korvel::AudioSendAdapterImpl: the RTP of one outgoing audio stream.
//
// - A frame that carries one whole RTP packet (isRtpPacket) is forwarded:
//   a private copy is renumbered for this stream and, with a MID
//   configured, gets the MID written into an existing MID element of the
//   same length. Payload type, time stamp, marker and SSRC stay as they
//   came. Its time stamp also becomes the timeline of the module's sender
//   reports.
// - Any other frame of a format in the audio codec table is packetized by
//   the engine's audio sender under the table's payload type.
//
// Every RTP packet goes synchronously to the data listener; the module's
// sender reports leave on its "TaskRunner" thread, nothing else of its RTCP.
//
// Threads: onFrame on the frame-delivering threads, which may be two at
// once (a packetizer listed by two sources, or an output added twice to a
// ranking object): m_frameMutex makes the frames take their turn, so each
// packet is whole and numbered once; onRtcpData on the feeding thread;
// sender reports on "TaskRunner". Listeners are called from all of these
// and must not destroy the sender or feed it a frame. The caller starts no
// onFrame or onRtcpData once destruction has begun.
#ifndef KORVEL_AUDIOSENDADAPTERIMPL_H_
#define KORVEL_AUDIOSENDADAPTERIMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "api/call/transport.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "korvel/CallOwner.h"
#include "korvel/Korvel.h"
#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "modules/rtp_rtcp/include/rtp_rtcp.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/rtp_rtcp/source/rtp_sender_audio.h"
#include "quib_base/SsrcGenerator.h"
#include "quib_base/WebRTCTaskRunner.h"
#include "system_wrappers/clock.h"

namespace korvel {

class AudioSendAdapterImpl : public AudioSendAdapter, public webrtc::Transport {
 public:
  // The largest forwarded packet: one packet record of the media stream.
  static constexpr size_t kMaxForwardedPacketSize = 1500;
  static constexpr size_t kRtpHeaderSize = 12;

  // `owner` is not used. The sender draws its own SSRC and is sending from
  // here on.
  AudioSendAdapterImpl(CallOwner* owner, const Korvel::Config& config);
  AudioSendAdapterImpl(const AudioSendAdapterImpl&) = delete;
  AudioSendAdapterImpl& operator=(const AudioSendAdapterImpl&) = delete;

  // Never writes the frame's bytes: one frame goes to several senders in
  // turn. A forwarded packet shorter than an RTP header, longer than
  // kMaxForwardedPacketSize or (with a MID) not parseable is dropped.
  void onFrame(const quib_base::Frame& frame) override;
  // One RTCP packet or compound packet; returns `len` (0 for no data).
  int onRtcpData(char* data, int len) override;
  uint32_t ssrc() override { return m_ssrc; }
  ~AudioSendAdapterImpl() override;

  // webrtc::Transport, called by the module.
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override;
  // Only sender reports (first packet type 200) leave; the rest is refused.
  bool SendRtcp(const uint8_t* packet, size_t length) override;

 private:
  bool init();
  void close();
  // The number this stream gives the packet numbered `originSeqNo` at its
  // source: 0 for the first; +1 per step of 1, a jump beyond 10 or any step
  // back; a gap of up to 9 lost packets passed on; a repeat keeps its number.
  uint16_t nextSeqNo(uint16_t originSeqNo);
  // Registers the codec table's row of `format`; false without a row.
  bool setSendCodec(quib_base::FrameFormat format);
  void forward(const quib_base::Frame& frame);
  void sendEncoded(const quib_base::Frame& frame);
  void dropForwarded(const char* why, uint32_t length);

  // Shared around every use of the module and the audio sender; taken
  // exclusively by the destructor only, as a barrier.
  std::shared_mutex m_rtpRtcpMutex;
  // Owned.
  std::unique_ptr<webrtc::RtpRtcp> m_rtpRtcp;
  std::shared_ptr<quib_base::WebRTCTaskRunner> m_taskRunner;

  // One frame at a time, from whichever thread: guards the state of onFrame
  // below. Held while the listener takes a forwarded packet. Taken before
  // m_rtpRtcpMutex.
  std::mutex m_frameMutex;

  // State of onFrame, under m_frameMutex.
  quib_base::FrameFormat m_frameFormat;
  uint16_t m_lastOriginSeqNo;  // source number of the last forwarded packet
  uint16_t m_seqNo;            // number given to the last forwarded packet
  bool m_firstPacket;          // no packet forwarded yet

  uint32_t m_ssrc;
  quib_base::SsrcGenerator* m_ssrc_generator;  // process-wide, not owned
  webrtc::Clock* m_clock;                      // process-wide, not owned
  std::unique_ptr<webrtc::RtcEventLogNull> m_eventLog;
  std::unique_ptr<webrtc::RTPSenderAudio> m_senderAudio;
  Korvel::Config m_config;

  // Not owned; each may be null.
  AdapterDataListener* const m_rtpListener;
  AdapterStatsListener* const m_statsListener;  // kept; the sender reports no statistics

  // Fixed after construction.
  webrtc::RtpHeaderExtensionMap m_extensions;  // the MID under mid_ext, or empty
  std::string m_mid;                           // empty: no MID

  // State of onFrame, under m_frameMutex: the private copy of a forwarded
  // packet, reused.
  uint8_t m_packetCopy[kMaxForwardedPacketSize];
  webrtc::RtpPacket m_midPacket;              // the copy when a MID is written
  std::atomic<uint32_t> m_droppedPackets{0};  // for the log
};

}  // namespace korvel

#endif  // KORVEL_AUDIOSENDADAPTERIMPL_H_
