// korvel::VideoSendAdapterImpl: turns the encoded VP8, VP9, H.264 and H.265
// frames of one outgoing stream into RTP through the engine's RTP/RTCP
// module and video packetizer (with the RED and ULPFEC payload types when
// configured; FEC protection stays at the engine's default), and hands
// every packet synchronously to the data listener. It answers the
// subscriber's NACKs from the module's history, forwards only its sender
// reports, and reports key-frame requests (PLI, FIR) to the feedback
// listener. Frames are held back until the first key frame, and each one
// held back asks for a key frame.
//
// Threads: onFrame on the frame-delivering thread (its packets leave before
// it returns); onRtcpData on the feeding thread (its
// retransmissions and key-frame requests leave there); sender reports on the
// module's "TaskRunner" thread; reset from any thread. Listeners are called
// from all of these and must not destroy the sender. The caller starts no
// onFrame or onRtcpData once destruction has begun.
#ifndef KORVEL_VIDEOSENDADAPTERIMPL_H_
#define KORVEL_VIDEOSENDADAPTERIMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "api/call/transport.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "api/transport/field_trial_based_config.h"
#include "korvel/CallOwner.h"
#include "korvel/Korvel.h"
#include "modules/include/module_common_types.h"
#include "modules/rtp_rtcp/include/rtp_rtcp.h"
#include "modules/rtp_rtcp/source/playout_delay_oracle.h"
#include "modules/rtp_rtcp/source/rtp_sender_video.h"
#include "quib_base/SsrcGenerator.h"
#include "quib_base/WebRTCTaskRunner.h"
#include "rtc_base/rate_limiter.h"
#include "system_wrappers/clock.h"

namespace korvel {

class VideoSendAdapterImpl : public VideoSendAdapter, public webrtc::Transport, public webrtc::RtcpIntraFrameObserver {
 public:
  // `owner` is not used. The sender draws its own SSRC and is sending from
  // here on (behind the key-frame gate).
  VideoSendAdapterImpl(CallOwner* owner, const Korvel::Config& config);
  VideoSendAdapterImpl(const VideoSendAdapterImpl&) = delete;
  VideoSendAdapterImpl& operator=(const VideoSendAdapterImpl&) = delete;

  // Never writes the frame's bytes: one frame goes to several senders in turn.
  void onFrame(const quib_base::Frame& frame) override;
  // One RTCP packet or compound packet; returns `len` (0 for no data).
  int onRtcpData(char* data, int len) override;
  uint32_t ssrc() override { return m_ssrc; }
  // Holds frames back again until the next key frame, which fixes a new
  // time-stamp offset. Numbering and history run on.
  void reset() override;
  ~VideoSendAdapterImpl() override;

  // webrtc::Transport, called by the module.
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override;
  // Only sender reports (first packet type 200) leave; the rest is refused.
  bool SendRtcp(const uint8_t* packet, size_t length) override;

  // webrtc::RtcpIntraFrameObserver: a PLI or FIR for our SSRC.
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override;

 private:
  bool init();
  // The key-frame gate: false while the frame is held back; otherwise the
  // frame's RTP time stamp in `rtpTimestamp`.
  bool admit(const quib_base::Frame& frame, uint32_t* rtpTimestamp);
  void requestKeyFrame();

  Korvel::Config m_config;

  // The gate and the offset change together (reset may come from another
  // thread than onFrame), so one small lock covers both. Never held while
  // calling out.
  std::mutex m_gateMutex;
  bool m_keyFrameArrived;     // guarded by m_gateMutex
  int64_t m_timeStampOffset;  // guarded by m_gateMutex; 0 until the first key frame

  // Owned. The module is declared before what refers to it, so it goes after.
  std::unique_ptr<webrtc::RateLimiter> m_retransmissionRateLimiter;
  std::unique_ptr<webrtc::RtpRtcp> m_rtpRtcp;
  // Shared around every use of the module and the packetizer; taken
  // exclusively by the destructor only, as a barrier.
  std::shared_mutex m_rtpRtcpMutex;
  std::shared_ptr<quib_base::WebRTCTaskRunner> m_taskRunner;
  uint32_t m_ssrc;
  quib_base::SsrcGenerator* m_ssrcGenerator;  // process-wide, not owned
  webrtc::Clock* m_clock;                     // process-wide, not owned
  std::unique_ptr<webrtc::RtcEventLogNull> m_eventLog;
  std::unique_ptr<webrtc::RTPSenderVideo> m_senderVideo;
  std::unique_ptr<webrtc::PlayoutDelayOracle> m_playoutDelayOracle;
  std::unique_ptr<webrtc::FieldTrialBasedConfig> m_fieldTrialConfig;

  // Not owned; each may be null.
  AdapterFeedbackListener* const m_feedbackListener;
  AdapterDataListener* const m_rtpListener;
  AdapterStatsListener* const m_statsListener;  // kept; the sender reports no statistics

  // The NAL unit table, reused so that a frame allocates nothing once it
  // has grown. Frames may come from two sources at once while a packetizer
  // changes source: the lock keeps the table to one frame, from its build
  // to the end of SendVideo (which packetizes one frame at a time anyway).
  std::mutex m_nalUnitsMutex;
  webrtc::RTPFragmentationHeader m_nalUnits;  // guarded by m_nalUnitsMutex
  std::atomic<uint32_t> m_unsentFrames{0};    // frames the packetizer refused, for the log
};

}  // namespace korvel

#endif  // KORVEL_VIDEOSENDADAPTERIMPL_H_
