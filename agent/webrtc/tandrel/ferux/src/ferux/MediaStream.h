// One media stream of a peer connection: the stream a publishing browser
// sends, or the one the server sends to a subscribing browser. As a
// MediaSource it hands received audio, video and feedback to the bound frame
// objects; as a MediaSink and FeedbackSink it takes packets and feedback to
// send to the browser. Every packet passes the stream's pipeline, built when
// the first remote SDP arrives.
//
// Threads: the stream runs on its connection's worker. Calls from other
// threads (the script thread, the frame objects' threads) touch only atomic
// flags, the Monitor-guarded SSRC fields and sink pointers and the log
// context, and post the rest to the worker. The pipeline, the statistics
// trees and remote_sdp_ are used on the worker only; the operations marked
// Worker below check their thread at their entry.
//
// Ownership: always owned by shared pointers (the script object, the
// connection's stream list, queued tasks). Sinks, the feedback sink and the
// event listener are raw pointers that their owners clear before they go;
// a sink or feedback sink that unlinks itself then waits for the calls in
// flight with awaitSinkCalls or awaitFeedbackCalls. As a sink of other
// streams (a relay), the stream shares each source that links it
// (onLinkedBy) until leaveSources.
#ifndef FERUX_MEDIASTREAM_H_
#define FERUX_MEDIASTREAM_H_

#include <boost/thread/mutex.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "LinkedSources.h"
#include "MediaDefinitions.h"
#include "PacketQueue.h"
#include "SdpInfo.h"
#include "Stats.h"
#include "logger.h"
#include "pipeline/Handler.h"
#include "pipeline/HandlerManager.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Service.h"
#include "rtp/PacketBufferService.h"
#include "rtp/QualityManager.h"
#include "thread/Worker.h"

namespace ferux {

class Transport;
class WebRtcConnection;

// Source SSRCs taken when the remote SDP names none; as sink SSRCs they mark
// "not a real one yet".
constexpr uint32_t kDefaultVideoSinkSSRC = 55543;
constexpr uint32_t kDefaultAudioSinkSSRC = 44444;

// Receives the stream's events (type and message); the script stream.
class MediaStreamEventListener {
 public:
  virtual ~MediaStreamEventListener() = default;
  virtual void notifyMediaStreamEvent(const std::string& type, const std::string& message) = 0;
};

class MediaStream : public MediaSink,
                    public MediaSource,
                    public FeedbackSink,
                    public FeedbackSource,
                    public LogContext,
                    public HandlerManagerListener,
                    public std::enable_shared_from_this<MediaStream>,
                    public Service {
  DECLARE_LOGGER();

 public:
  using Ptr = std::shared_ptr<MediaStream>;

  static log4cxx::LoggerPtr statsLogger;  // "StreamStats"

  // Script thread. The connection is held until close.
  MediaStream(std::shared_ptr<Worker> worker, std::shared_ptr<WebRtcConnection> connection,
              const std::string& media_stream_id, const std::string& media_stream_label, bool is_publisher);
  ~MediaStream() override;

  // Always true; the pipeline is built by the first remote SDP.
  bool init();

  // MediaSink and MediaSource: posts the teardown (syncClose), which holds a
  // strong reference so the stream lives until it has run.
  void close() override;
  // MediaSource and FeedbackSource: the sinks and the feedback sink are
  // called on the worker only, so both wait for the worker's queue
  // (awaitQueuedTasks): at once on the worker itself, before it has
  // started and after its thread has ended. Any other thread, holding no
  // lock that a sink takes.
  void awaitSinkCalls() override;
  void awaitFeedbackCalls() override;
  // Worker. Clears the sinks, releases the pipeline and the connection.
  void syncClose();

  // MediaSink, as a relay's receiver: the sources that linked this stream,
  // kept on the script thread. leaveSources (script thread, before the
  // stream may go) takes the stream out of their links and waits for their
  // calls under way.
  void onLinkedBy(std::shared_ptr<MediaSource> source) override { linking_sources_.add(std::move(source)); }
  void onUnlinkedBy(const MediaSource* source) override { linking_sources_.remove(source); }
  void leaveSources() { linking_sources_.leaveAll(this); }

  // Worker. Takes a copy of the remote SDP: source SSRCs by label, the
  // pipeline at the first one. Always true.
  bool setRemoteSdp(std::shared_ptr<SdpInfo> sdp);

  // Operations the script layer reaches through the media interfaces.
  virtual uint32_t getMaxVideoBW();
  virtual uint64_t getBitrateFromMaxQualityLayer() { return bitrate_from_max_quality_layer_; }
  virtual uint32_t getVideoBitrate() { return video_bitrate_; }
  int sendPLI() override;
  // Worker (called by the connection): one received RTP packet or RTCP block.
  virtual void onTransportData(std::shared_ptr<DataPacket> packet, Transport* transport);
  // HandlerManagerListener: posts the pipeline's notifyUpdate.
  void notifyUpdateToHandlers() override;
  virtual bool isSlideShowModeEnabled() { return slide_show_mode_; }
  virtual bool isSimulcast() { return simulcast_; }

  // Worker: the ends of the pipeline's two directions.
  void read(std::shared_ptr<DataPacket> packet);
  void write(std::shared_ptr<DataPacket> packet);
  // Worker: a key-frame request to the feedback sink.
  void sendPLIToFeedback();

  // Payload-type mapping between the peer's and the configured numbering.
  void parseIncomingPayloadType(char* buf, int len, packetType type);
  void changeDeliverPayloadType(DataPacket* dp, packetType type);

  // Caller's thread: entry of every outgoing packet. It waits in the
  // stream's queue until the worker serves the stream (Worker::taskCoalesced,
  // which holds a strong reference to it meanwhile) and hands each packet
  // queued until then to sendPacket (worker), which runs it through the
  // outbound pipeline. Close drops what waits.
  void sendPacketAsync(std::shared_ptr<DataPacket> packet);
  void sendPacket(std::shared_ptr<DataPacket> packet);

  // Controls (script thread; the work is posted).
  void setMaxVideoBW(uint32_t max_video_bw);
  void muteStream(bool mute_video, bool mute_audio);
  void setSlideShowMode(bool state);
  void setVideoConstraints(int max_video_width, int max_video_height, int max_video_frame_rate);
  void setQualityLayer(int spatial_layer, int temporal_layer);
  void enableSlideShowBelowSpatialLayer(bool enabled, int spatial_layer);
  void enableHandler(const std::string& name);
  void disableHandler(const std::string& name);
  void setFeedbackReports(bool will_send_feedback, uint32_t target_bitrate);
  void setMetadata(std::map<std::string, std::string> metadata);

  // Worker: the browser's candidate types of the selected pairs.
  void setTransportInfo(std::string audio_info, std::string video_info);

  // Events.
  void setMediaStreamEventListener(MediaStreamEventListener* listener);
  void notifyMediaStreamEvent(const std::string& type, const std::string& message);
  void notifyToEventSink(MediaEventPtr event);  // worker

  // Statistics (worker, but getJSONStats, whose callback runs on the worker
  // or, once the stream is closed or gone, with "{}" on the caller's thread).
  void initializeStats();
  void printStats();
  void transferMediaStats(std::string target_node, std::string source_parent, std::string source_node);
  void transferLayerStats(std::string spatial, std::string temporal);
  void getJSONStats(std::function<void(std::string)> callback);

  // Posts f to the worker with a weak reference; skipped once the stream is gone.
  void asyncTask(std::function<void(std::shared_ptr<MediaStream>)> f);

  // The SSRC routing tests of the connection. Any thread (Monitor lock).
  bool isSourceSSRC(uint32_t ssrc);
  bool isSinkSSRC(uint32_t ssrc);

  int getCurrentState();
  std::string toLog() const;

  const std::string& getId() const { return stream_id_; }
  const std::string& getLabel() const { return mslabel_; }
  std::shared_ptr<Worker> getWorker() const { return worker_; }
  // Worker: the copy stays until the worker replaces it, so the per-packet
  // handlers read it without taking a reference.
  const std::shared_ptr<SdpInfo>& getRemoteSdpInfo() const { return remote_sdp_; }
  bool isRunning() const { return pipeline_initialized_ && sending_; }
  bool isPipelineInitialized() const { return pipeline_initialized_; }
  bool isPublisher() const { return is_publisher_; }
  bool isAudioEnabled() const { return audio_enabled_; }
  bool isVideoEnabled() const { return video_enabled_; }
  bool isBundle() const { return bundle_ != 0; }
  bool isAudioMuted() const { return audio_muted_; }
  bool isVideoMuted() const { return video_muted_; }
  // Called by the quality manager on the worker.
  void setSimulcast(bool simulcast) { simulcast_ = simulcast; }
  void setBitrateFromMaxQualityLayer(uint64_t bitrate) { bitrate_from_max_quality_layer_ = bitrate; }

  // The stream's two statistics trees: fixed pointers, trees used on the
  // worker only (a Stats' listener may be set from any thread).
  std::shared_ptr<Stats> getStats() const { return stats_; }
  std::shared_ptr<Stats> getLogStats() const { return log_stats_; }
  std::shared_ptr<QualityManager> getQualityManager() const { return quality_manager_; }
  std::shared_ptr<Pipeline> getPipeline() const { return pipeline_; }

 private:
  void initializePipeline();
  // Worker: sendPacket for every packet queued by sendPacketAsync.
  void sendQueuedPackets();
  int deliverAudioData_(std::shared_ptr<DataPacket> audio_packet) override;
  int deliverVideoData_(std::shared_ptr<DataPacket> video_packet) override;
  int deliverEvent_(MediaEventPtr event) override;
  int deliverFeedback_(std::shared_ptr<DataPacket> fb_packet) override;

  // state (flags written off the worker are atomic)
  std::atomic<bool> audio_enabled_{false};
  std::atomic<bool> video_enabled_{false};

  boost::mutex event_listener_mutex_;                                // guards media_stream_event_listener_
  MediaStreamEventListener* media_stream_event_listener_ = nullptr;  // not owned: the script object

  // Owning connection, released by syncClose (worker, atomic_store); read
  // with atomic_load off the worker, plainly on it.
  std::shared_ptr<WebRtcConnection> connection_;
  const std::string stream_id_;
  const std::string mslabel_;
  std::atomic<bool> should_send_feedback_{true};
  std::atomic<bool> slide_show_mode_{false};
  std::atomic<bool> sending_{true};
  int bundle_ = 0;  // worker
  std::atomic<uint32_t> rate_control_{0};

  // owned
  std::shared_ptr<Stats> stats_;
  std::shared_ptr<Stats> log_stats_;  // the periodic summary; not a pipeline service
  std::shared_ptr<QualityManager> quality_manager_;
  std::shared_ptr<PacketBufferService> packet_buffer_;
  std::shared_ptr<HandlerManager> handler_manager_;
  std::shared_ptr<Pipeline> pipeline_;
  std::shared_ptr<Worker> worker_;

  std::atomic<bool> audio_muted_{false};
  std::atomic<bool> video_muted_{false};
  std::atomic<bool> pipeline_initialized_{false};
  const bool is_publisher_;
  std::atomic<bool> simulcast_{false};
  std::atomic<uint64_t> bitrate_from_max_quality_layer_{0};
  std::atomic<uint32_t> video_bitrate_{0};
  std::shared_ptr<SdpInfo> remote_sdp_;  // the stream's own copy; worker
  // The configured-to-peer payload types of remote_sdp_ (index: configured
  // type), written on the worker with each new copy before audio and video
  // are enabled, read by the senders' threads without a lock or a reference.
  std::array<std::atomic<uint8_t>, 128> audio_peer_pt_;
  std::array<std::atomic<uint8_t>, 128> video_peer_pt_;
  bool closed_ = false;                 // syncClose has run; worker
  LinkedSources linking_sources_;       // script thread
  PacketQueue outgoing_;                // from sendPacketAsync to sendQueuedPackets
  PacketQueue::Packets sending_batch_;  // what sendQueuedPackets took; worker
  // What the worker runs for the stream's queue: sendQueuedPackets.
  struct OutgoingDrain : Worker::Coalesced {
    explicit OutgoingDrain(MediaStream* owner) : stream(owner) {}
    void runCoalesced() override { stream->sendQueuedPackets(); }
    MediaStream* const stream;  // not owned: the member's owner
  };
  OutgoingDrain outgoing_drain_{this};
};

// End of the inbound direction: hands every packet to the stream's read.
class PacketReader : public InboundHandler {
 public:
  explicit PacketReader(MediaStream* media_stream) : media_stream_(media_stream) {}

  void enable() override {}
  void disable() override {}
  std::string getName() override { return "reader"; }
  void read(Context* ctx, std::shared_ptr<DataPacket> packet) override;
  void notifyUpdate() override {}

 private:
  MediaStream* media_stream_;  // not owned: the stream outlives its pipeline
};

// End of the outbound direction: hands every packet to the stream's write.
class PacketWriter : public OutboundHandler {
 public:
  explicit PacketWriter(MediaStream* media_stream) : media_stream_(media_stream) {}

  void enable() override {}
  void disable() override {}
  std::string getName() override { return "writer"; }
  void write(Context* ctx, std::shared_ptr<DataPacket> packet) override;
  void notifyUpdate() override {}

 private:
  MediaStream* media_stream_;  // not owned
};

}  // namespace ferux

#endif  // FERUX_MEDIASTREAM_H_
