// korvel::VideoReceiveAdapterImpl: turns the RTP of one incoming video
// stream into encoded frames. It runs one video receive stream of the
// engine on the call of the Korvel that created it, registers itself as
// that stream's decoder factory and answers with a pass-through decoder
// (AdapterDecoder), which hands every assembled, still encoded frame to the
// frame listener instead of decoding it. The stream's RTCP (key-frame
// requests) leaves through the data listener.
//
// Threads:
// - construction, onRtpData and destruction on the caller's threads;
//   requestKeyFrame on any thread;
// - set-up, packet delivery and teardown on "CallTaskQueue" (the owner's
//   call queue), in posting order; m_videoRecvStream lives there;
// - the decoder, the frame and statistics listeners and SendRtcp on the
//   process-wide "DecodingQueue"; m_format, m_width and m_height live there.
// The destructor waits for "CallTaskQueue"; run on that queue itself it
// tears the stream down at once instead. The owning Korvel outlives the
// receiver, and the caller stops calling onRtpData and requestKeyFrame
// before destroying it.
#ifndef KORVEL_VIDEORECEIVEADAPTERIMPL_H_
#define KORVEL_VIDEORECEIVEADAPTERIMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/call/transport.h"
#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "api/video_codecs/video_decoder_factory.h"
#include "call/video_receive_stream.h"
#include "korvel/CallOwner.h"
#include "korvel/Korvel.h"

namespace korvel {

class VideoReceiveAdapterImpl : public VideoReceiveAdapter,
                                public rtc::VideoSinkInterface<webrtc::VideoFrame>,
                                public webrtc::VideoDecoderFactory,
                                public webrtc::Transport {
 public:
  class AdapterDecoder;

  // The largest RTP packet that onRtpData accepts.
  static constexpr int kMaxPacketSize = 1500;

  // Posts the set-up to the owner's call queue and returns at once; the
  // owner's call has been requested before (KorvelImpl::createVideoReceiver).
  VideoReceiveAdapterImpl(CallOwner* owner, const Korvel::Config& config);
  VideoReceiveAdapterImpl(const VideoReceiveAdapterImpl&) = delete;
  VideoReceiveAdapterImpl& operator=(const VideoReceiveAdapterImpl&) = delete;

  // Copies one RTP packet and posts its delivery to the call; returns `len`.
  // A null `data`, or a `len` of 0 or less or above kMaxPacketSize, copies
  // nothing and returns 0.
  int onRtpData(char* data, int len) override;
  // Makes a key-frame request pending: every frame but a key frame then
  // asks the remote sender for one, until a key frame reaches the listener.
  void requestKeyFrame() override;
  // Waits until "CallTaskQueue" has torn the receive stream down; on that
  // queue, tears it down itself and waits for nothing.
  ~VideoReceiveAdapterImpl() override;

  // rtc::VideoSinkInterface: no picture is ever decoded; nothing to do.
  void OnFrame(const webrtc::VideoFrame& frame) override;

  // webrtc::VideoDecoderFactory
  std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override;
  // A pass-through decoder, whatever the format.
  std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(const webrtc::SdpVideoFormat& format) override;

  // webrtc::Transport: a receive stream sends RTCP only.
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override;
  bool SendRtcp(const uint8_t* packet, size_t length) override;

  // The receive stream's configuration for m_config.
  webrtc::VideoReceiveStream::Config streamConfig();

 private:
  void setUp();     // on "CallTaskQueue"
  void tearDown();  // on "CallTaskQueue"

  // fixed
  const Korvel::Config m_config;
  // state, on "DecodingQueue": what was last reported to m_statsListener
  quib_base::FrameFormat m_format = quib_base::FRAME_FORMAT_UNKNOWN;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  // not owned: kept alive by the caller until the receiver is destroyed
  AdapterFrameListener* const m_frameListener;
  AdapterDataListener* const m_rtcpListener;
  AdapterStatsListener* const m_statsListener;
  // state, any thread
  std::atomic<bool> m_isWaitingKeyFrame{false};
  // not owned: the Korvel that created the receiver, and its call queue
  CallOwner* const m_owner;
  rtc::TaskQueue* const m_callQueue;
  // owned: held by the set-up task weakly, so that a receiver destroyed on
  // the call queue before its set-up ran is not set up after
  const std::shared_ptr<int> m_liveness = std::make_shared<int>(0);
  // owned by the call; on "CallTaskQueue"
  webrtc::VideoReceiveStream* m_videoRecvStream = nullptr;
};

}  // namespace korvel

#endif  // KORVEL_VIDEORECEIVEADAPTERIMPL_H_
