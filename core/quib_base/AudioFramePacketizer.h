// quib_base::AudioFramePacketizer: sends audio frames as RTP on one
// subscriber's media stream.
//
// It owns one korvel::Korvel and one audio sender made from it. Frames go to
// the sender (a frame from a frame constructor carries a whole RTP packet,
// which the sender renumbers); every RTP packet and sender report that the
// sender emits comes back through onAdapterData and is delivered to the
// bound ferux::MediaSink. RTCP from the subscriber arrives as the stream's
// feedback sink and goes to the sender.
//
// Owner ids: the first frame after construction and after every setOwner
// asks the frame source for its owner (REQUEST_OWNER_ID); frames whose
// announced owner equals this packetizer's own are dropped.
//
// Threads: construction, binding, enable, setOwner and destruction on the
// script thread; onFrame on the delivering thread; onMetaData on the
// source's metadata thread; deliverFeedback_ on the subscriber's worker;
// onAdapterData on the sender's threads.
//
// Destruction leaves every frame source's list (a frame in progress ends
// first) and the feedback link of the stream bound last, which must still
// exist then (the script object holds it), once the feedback that stream
// was handing here has arrived. Binding to another stream leaves the
// earlier one's link the same way.
#ifndef QUIB_BASE_AUDIOFRAMEPACKETIZER_H_
#define QUIB_BASE_AUDIOFRAMEPACKETIZER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/thread/shared_mutex.hpp>

#include "ferux/MediaDefinitions.h"
#include "ferux/logger.h"
#include "korvel/Korvel.h"
#include "quib_base/FeedbackLink.h"
#include "quib_base/MediaDefinitionExtra.h"
#include "quib_base/MediaFramePipeline.h"

namespace quib_base {

class AudioFramePacketizer : public FrameDestination,
                             public ferux::MediaSource,
                             public ferux::FeedbackSink,
                             public feruxExtra::RTPDataReceiver,
                             public korvel::AdapterStatsListener,
                             public korvel::AdapterDataListener {
  DECLARE_LOGGER();

 public:
  struct Config {
    std::string mid;        // empty: no MID extension
    uint32_t midExtId = 0;  // MID extension id, used only with a mid
  };

  explicit AudioFramePacketizer(Config& config);
  ~AudioFramePacketizer() override;

  // Creates the sender; false when one exists already. Called by the constructor.
  bool init(Config& config);
  void enable(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
  uint32_t getSsrc() const { return m_ssrc; }
  // Sets the own owner id and re-arms the owner request.
  void setOwner(std::string owner);

  // Delivers to `sink` from now on, gives it the sender's SSRC as its audio
  // sink SSRC and makes this packetizer its feedback source's feedback sink
  // (taking it out of the feedback link of a stream bound before, once the
  // feedback that stream is handing here has arrived). A null sink binds
  // nothing.
  void bindTransport(ferux::MediaSink* sink);
  // Stops delivery; the sink keeps its SSRC and its feedback link.
  void unbindTransport();

  // FrameDestination
  void onFrame(const Frame& frame) override;
  void onMetaData(const MetaData& metadata) override;

  // feruxExtra::RTPDataReceiver: forwards AUDIO packets to the bound sink
  // unchanged; other types, and packets over 1500 bytes, are dropped.
  void receiveRtpData(char* buf, int len, feruxExtra::DataType type, uint32_t channelId) override;

  // korvel listeners
  void onAdapterStats(const korvel::AdapterStats&) override {}
  void onAdapterData(char* data, int len) override;

  // ferux::MediaSource
  void close() override { unbindTransport(); }
  int sendPLI() override { return 0; }

 private:
  // ferux::FeedbackSink: the packet's bytes to the sender; returns its length.
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override;

  // The packet path: a copy of the bytes to the bound sink.
  void deliverToSink(const char* data, int len);

  // State read on the frame thread, written on the script thread.
  std::atomic<bool> m_enabled;
  std::atomic<bool> m_firstFrame;  // true once the owner request went out

  // Guards audio_sink_ (the bound sink, not owned): exclusive in binding,
  // shared for a whole delivery.
  boost::shared_mutex m_transport_mutex;

  // Owned: the adapter object and its sender. m_sender_mutex is shared around
  // every use of m_audioSend and exclusive while it is destroyed, so feedback
  // in flight finishes first.
  boost::shared_mutex m_sender_mutex;
  uint32_t m_ssrc;  // fixed once the sender exists
  std::shared_ptr<korvel::Korvel> m_korvel;
  korvel::AudioSendAdapter* m_audioSend;

  // The own owner and the source's announced one, compared on the frame
  // thread and written on others: guarded by m_owner_mutex.
  std::mutex m_owner_mutex;
  std::string m_owner;
  std::string m_sourceOwner;

  // The stream whose feedback comes here; on the binding (script) thread.
  StreamFeedbackLink m_feedbackLink;
};

}  // namespace quib_base

#endif  // QUIB_BASE_AUDIOFRAMEPACKETIZER_H_
