// quib_base::VideoFrameConstructor: turns the RTP video of one published
// stream into encoded video frames. Bound to the stream's core as its video
// sink and event sink, it creates a korvel video receiver for the first
// non-zero SSRC it sees and hands it every RTP packet; the receiver returns
// each encoded frame on korvel's "DecodingQueue", and the constructor
// delivers it to its video destinations. Key-frame requests from the
// destinations are coalesced on the shared one-second job timer; the
// receiver's RTCP goes to the stream's feedback sink; each statistics report
// becomes a video-information text for the VideoInfoListener.
//
// Threads: construction, enable, bindTransport, unbindTransport and
// destruction on the script thread; deliverVideoData_ on the stream's
// worker; onFeedback on the destinations' feedback threads; onTimeout on the
// job-timer thread; onAdapterFrame and onAdapterStats on "DecodingQueue";
// onAdapterData on the receiver's RTCP thread. The receiver pointer is
// guarded by m_receiverMutex (shared for every use, exclusive to create or to
// take it out), so it is never destroyed while another thread uses it.
//
// Lifetime: unbindTransport (and close) stop only the RTCP: the stream
// still delivers its packets here. Binding to another stream, and
// destruction, let go of the stream bound before (StreamSinkLink): its
// links to this object are cleared and its deliveries in flight end first,
// so the constructor may go while that stream still runs. The stream must
// exist until then. A stream that was given the constructor as its
// receiver tells it (onLinkedBy, script thread), and destruction lets go of
// that stream the same way; binding leaves it be.
#ifndef QUIB_BASE_VIDEOFRAMECONSTRUCTOR_H_
#define QUIB_BASE_VIDEOFRAMECONSTRUCTOR_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/thread/shared_mutex.hpp>

#include "MediaDefinitions.h"
#include "common/JobTimer.h"
#include "korvel/Korvel.h"
#include "logger.h"
#include "quib_base/MediaFramePipeline.h"
#include "quib_base/StreamSinkLink.h"

namespace quib_base {

// Receives the video-information texts, on "DecodingQueue".
class VideoInfoListener {
 public:
  virtual ~VideoInfoListener() {}
  virtual void onVideoInfo(const std::string& text) = 0;
};

class VideoFrameConstructor : public ferux::MediaSink,
                              public ferux::FeedbackSource,
                              public FrameSource,
                              public JobTimerListener,
                              public korvel::AdapterFrameListener,
                              public korvel::AdapterStatsListener,
                              public korvel::AdapterDataListener {
  DECLARE_LOGGER();

 public:
  struct Config {
    uint32_t transport_cc = 0;  // transport-wide sequence number extension id; 0: unused
  };

  // With an adapter object of its own. `listener` (not owned, may be null)
  // must outlive the constructor.
  VideoFrameConstructor(VideoInfoListener* listener, uint32_t transportccExtId);
  // Sharing the adapter object of `base` (not null), whose receiver then
  // lives in the same call; everything else is this constructor's own.
  VideoFrameConstructor(VideoFrameConstructor* base, VideoInfoListener* listener, uint32_t transportccExtId);
  ~VideoFrameConstructor() override;

  VideoFrameConstructor(const VideoFrameConstructor&) = delete;
  VideoFrameConstructor& operator=(const VideoFrameConstructor&) = delete;

  // Becomes the source's video sink and event sink; the receiver's RTCP goes
  // to fbSink (may be null). A stream bound before stops delivering here
  // first (its deliveries in flight end). A null source does nothing.
  void bindTransport(ferux::MediaSource* source, ferux::FeedbackSink* fbSink);
  // Drops the source and the feedback sink; waits for an RTCP hand-over in
  // progress. The source is not told: its packets still come.
  void unbindTransport();

  // false destroys the receiver and drops packets, frames and key-frame
  // requests; true asks for a key frame (the next packet with a non-zero
  // SSRC creates a new receiver when there is none).
  void enable(bool enabled);
  // Asks the receiver for a key frame now, when enabled and receiving; 0.
  int32_t RequestKeyFrame();
  // No effect; true.
  bool setBitrate(uint32_t kbps);

  // JobTimerListener: the follow-up of coalesced key-frame requests.
  void onTimeout() override;
  // FrameSource: key-frame requests are coalesced; the rest is ignored.
  void onFeedback(const FeedbackMsg& msg) override;
  // korvel listeners
  void onAdapterFrame(const Frame& frame) override;
  void onAdapterStats(const korvel::AdapterStats& stats) override;
  // RTCP of the receiver, to the feedback sink; over
  // ferux::DataPacket::kMaxLength bytes it is dropped.
  void onAdapterData(char* data, int len) override;

  // The video-information text for one statistics report.
  static std::string videoInfoText(const korvel::AdapterStats& stats);

 private:
  // ferux::MediaSink
  void close() override { unbindTransport(); }
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket>) override { return 0; }
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) override;
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }
  void onLinkedBy(std::shared_ptr<ferux::MediaSource> source) override { m_sinkLink.linkedBy(std::move(source)); }
  void onUnlinkedBy(const ferux::MediaSource* source) override { m_sinkLink.unlinkedBy(source); }

  // Both public forms: with the adapter object to use.
  VideoFrameConstructor(std::shared_ptr<korvel::Korvel> adapter, VideoInfoListener* listener,
                        uint32_t transportccExtId);
  static std::shared_ptr<korvel::Korvel> adapterOf(VideoFrameConstructor* base);

  void maybeCreateReceiveVideo(uint32_t ssrc);
  // Hands the packet to the receiver under the shared lock; false when there
  // is none.
  bool passToReceiver(char* data, int length);
  // Takes the receiver out under the exclusive lock and destroys it after.
  void destroyReceiver();

  const Config m_config;
  std::atomic<bool> m_enabled;

  // The receiver and its SSRC; m_receiverMutex shared around every use of
  // m_videoReceive, exclusive to set or clear it. Destroying it waits for
  // the engine's queues, so that happens with the lock released.
  boost::shared_mutex m_receiverMutex;
  uint32_t m_ssrc;                              // guarded by m_receiverMutex
  korvel::VideoReceiveAdapter* m_videoReceive;  // guarded; made and destroyed by m_korvel

  // Not owned: the bound source. m_transportMutex exclusive to bind and
  // unbind (with fb_sink_), shared for an RTCP hand-over.
  ferux::MediaSource* m_transport;
  boost::shared_mutex m_transportMutex;

  std::shared_ptr<SharedJobTimer> m_feedbackTimer;
  // Key-frame requests since the last tick, from feedback and timer threads.
  std::atomic<uint32_t> m_pendingKeyFrameRequests;

  VideoInfoListener* const m_videoInfoListener;  // not owned; may be null
  std::shared_ptr<korvel::Korvel> m_korvel;      // own or shared with other constructors

  // The stream that delivers here; on the binding (script) thread.
  StreamSinkLink m_sinkLink;
};

}  // namespace quib_base

#endif  // QUIB_BASE_VIDEOFRAMECONSTRUCTOR_H_
