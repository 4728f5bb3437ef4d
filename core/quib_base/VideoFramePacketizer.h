// quib_base::VideoFramePacketizer: turns the encoded video frames of one
// frame source into RTP on one subscriber's media stream. It owns a korvel
// adapter object and one video sender made from it (RED 116 and ULPFEC 117,
// transport-wide sequence numbers and the MID when configured); every RTP
// packet and sender report the sender emits goes to the bound sink with
// deliverVideoData. The sink's RTCP feedback comes back through the
// FeedbackSink side and goes to the sender; the key-frame requests the sender
// raises go up to the frame source.
//
// Threads: construction, enable, bindTransport, unbindTransport, close and
// destruction on the script thread; onFrame on the frame source's thread
// (the decoding thread for a video frame constructor); deliverFeedback_ on
// the subscriber's worker; onAdapterData and onFeedback on the sender's
// threads.
//
// Destruction leaves every frame source's list (a frame in progress ends
// first) and the feedback link of the stream bound last, which must still
// exist then (the script object holds it), once the feedback that stream
// was handing here has arrived; feedback already inside deliverFeedback_
// ends before the sender goes. Binding to another stream leaves the earlier
// one's link the same way.
#ifndef QUIB_BASE_VIDEOFRAMEPACKETIZER_H_
#define QUIB_BASE_VIDEOFRAMEPACKETIZER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include <boost/thread/shared_mutex.hpp>

#include "MediaDefinitions.h"
#include "korvel/Korvel.h"
#include "logger.h"
#include "quib_base/FeedbackLink.h"
#include "quib_base/MediaFramePipeline.h"

namespace quib_base {

class VideoFramePacketizer : public FrameDestination,
                             public ferux::MediaSource,
                             public ferux::FeedbackSink,
                             public korvel::AdapterFeedbackListener,
                             public korvel::AdapterStatsListener,
                             public korvel::AdapterDataListener {
  DECLARE_LOGGER();

 public:
  static constexpr int kRedPayloadType = 116;
  static constexpr int kUlpfecPayloadType = 117;

  struct Config {
    bool enableRed = false;
    bool enableUlpfec = false;
    bool enableTransportcc = false;
    bool selfRequestKeyframe = false;  // ask the source for key frames during the first frames
    uint32_t transportccExt = 0;       // used only with enableTransportcc
    std::string mid;                   // empty: no MID extension
    uint32_t midExtId = 0;             // used only with a MID
  };

  explicit VideoFramePacketizer(Config& config);
  ~VideoFramePacketizer() override;

  VideoFramePacketizer(const VideoFramePacketizer&) = delete;
  VideoFramePacketizer& operator=(const VideoFramePacketizer&) = delete;

  // Creates the sender; false (and nothing changes) when it exists already.
  bool init(Config& config);

  // false drops every later frame; true restarts the self-request schedule
  // and the sender's wait for a key frame.
  void enable(bool enabled);
  uint32_t getSsrc() { return m_ssrc; }

  // Binds the subscriber's sink (not null): packets go there, its video sink
  // SSRC becomes ours and its feedback source feeds this packetizer (which
  // leaves the feedback link of a stream bound before, and waits for the
  // feedback that stream is handing here).
  void bindTransport(ferux::MediaSink* sink);
  // Packets are dropped from here on; the sink keeps its SSRC and its
  // feedback source keeps this packetizer as feedback sink.
  void unbindTransport();

  // FrameDestination
  void onFrame(const Frame& frame) override;
  void onVideoSourceChanged() override;

  // korvel listeners
  void onFeedback(const FeedbackMsg& msg) override;
  void onAdapterStats(const korvel::AdapterStats&) override {}
  // Data over ferux::DataPacket::kMaxLength bytes is dropped.
  void onAdapterData(char* data, int len) override;

  // ferux::MediaSource
  void close() override { unbindTransport(); }
  int sendPLI() override { return 0; }

  // A key-frame request to the video source; returns 0.
  int sendFirPacket();

 private:
  // ferux::FeedbackSink: the subscriber's RTCP to the sender; returns its length.
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override;

  // Just before the 11th, 31st, 61st and 151st frame passed on.
  static bool isSelfRequestPoint(uint16_t count) { return count == 10 || count == 30 || count == 60 || count == 150; }
  static constexpr uint16_t kLastSelfRequestPoint = 150;

  // state; the flags and the count are written on the script thread and
  // read on the frame thread
  std::atomic<bool> m_enabled;
  const bool m_selfRequestKeyframe;
  uint32_t m_ssrc;  // fixed once the sender exists
  // Guards the bound sink (video_sink_): exclusive to change it, shared for
  // the whole delivery of one packet.
  boost::shared_mutex m_transportMutex;
  std::atomic<uint16_t> m_sendFrameCount;

  // owned: the adapter object and its sender. m_senderMutex is shared
  // around every use of m_videoSend and exclusive while it is destroyed, so
  // feedback in flight finishes first.
  std::shared_mutex m_senderMutex;
  std::shared_ptr<korvel::Korvel> m_korvel;
  korvel::VideoSendAdapter* m_videoSend;  // made by m_korvel in init, destroyed by it

  // The stream whose feedback comes here; on the binding (script) thread.
  StreamFeedbackLink m_feedbackLink;
};

}  // namespace quib_base

#endif  // QUIB_BASE_VIDEOFRAMEPACKETIZER_H_
