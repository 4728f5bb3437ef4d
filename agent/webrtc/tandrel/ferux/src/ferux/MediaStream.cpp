#include "MediaStream.h"

#include <random>
#include <utility>

#include "WebRtcConnection.h"
#include "conn_handler/QuarlinHandler.h"
#include "rtp/RtpUtils.h"
#include "thread/ThreadCheck.h"
#include "thread/WorkerBarrier.h"

namespace ferux {

DEFINE_LOGGER(MediaStream, "MediaStream");
log4cxx::LoggerPtr MediaStream::statsLogger = detail::makeClassLogger("StreamStats");

namespace {

// Sink SSRCs for every stream of the process: a counter from a random start,
// seeded once, through a bijective 32-bit mix, so no value comes twice
// within 2^32 draws (and so never twice within one connection). The values
// that mark "not yet known" are skipped.
class SinkSsrcGenerator {
 public:
  static uint32_t next() {
    static SinkSsrcGenerator generator;
    std::lock_guard<std::mutex> lock(generator.mutex_);
    for (;;) {
      const uint32_t ssrc = mix(generator.counter_++);
      if (ssrc != 0 && ssrc != kDefaultAudioSinkSSRC && ssrc != kDefaultVideoSinkSSRC) {
        return ssrc;
      }
    }
  }

 private:
  SinkSsrcGenerator() : counter_(std::random_device{}()) {}

  // Each step is invertible (xor-shift, multiply by an odd number).
  static uint32_t mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bU;
    h ^= h >> 13;
    h *= 0xc2b2ae35U;
    h ^= h >> 16;
    return h;
  }

  std::mutex mutex_;
  uint32_t counter_;
};

}  // namespace

MediaStream::MediaStream(std::shared_ptr<Worker> worker, std::shared_ptr<WebRtcConnection> connection,
                         const std::string& media_stream_id, const std::string& media_stream_label, bool is_publisher)
    : connection_(std::move(connection)),
      stream_id_(media_stream_id),
      mslabel_(media_stream_label),
      pipeline_(Pipeline::create()),
      worker_(std::move(worker)),
      is_publisher_(is_publisher) {
  ELOG_INFO("%s message: constructor, id: %s", toLog(), media_stream_id);
  source_fb_sink_ = this;
  sink_fb_source_ = this;
  for (uint32_t pt = 0; pt < video_peer_pt_.size(); ++pt) {  // no SDP yet: every type is its own
    audio_peer_pt_[pt].store(static_cast<uint8_t>(pt), std::memory_order_relaxed);
    video_peer_pt_[pt].store(static_cast<uint8_t>(pt), std::memory_order_relaxed);
  }
  stats_ = std::make_shared<Stats>();
  log_stats_ = std::make_shared<Stats>();
  quality_manager_ = std::make_shared<QualityManager>();
  packet_buffer_ = std::make_shared<PacketBufferService>();
  // Not shared yet: no lock needed, but the setters take it anyway.
  setAudioSinkSSRC(SinkSsrcGenerator::next());
  setVideoSinkSSRC(SinkSsrcGenerator::next());
}

MediaStream::~MediaStream() {
  ELOG_DEBUG("%s message:Destructor called", toLog());
  ELOG_DEBUG("%s message: Destructor ended", toLog());
}

bool MediaStream::init() { return true; }

std::string MediaStream::toLog() const {
  return "id: " + stream_id_ + ", role:" + (is_publisher_ ? "publisher" : "subscriber") + ", " + printLogContext();
}

void MediaStream::asyncTask(std::function<void(std::shared_ptr<MediaStream>)> f) {
  std::weak_ptr<MediaStream> weak_this = shared_from_this();
  worker_->task([weak_this, f] {
    if (auto stream = weak_this.lock()) {
      f(stream);
    }
  });
}

bool MediaStream::setRemoteSdp(std::shared_ptr<SdpInfo> sdp) {
  FERUX_ON_WORKER(worker_, "MediaStream::setRemoteSdp");
  ELOG_DEBUG("%s message: setting remote SDP", toLog());
  if (!sending_) {
    return true;
  }
  if (!sdp) {
    ELOG_WARN("%s message: setting remote SDP nullptr", toLog());
    return true;
  }
  remote_sdp_ = std::make_shared<SdpInfo>(*sdp);
  // The senders' threads read the payload-type mapping from here; the stores
  // of the enable flags below publish it.
  for (uint32_t pt = 0; pt < video_peer_pt_.size(); ++pt) {
    audio_peer_pt_[pt].store(static_cast<uint8_t>(remote_sdp_->getAudioExternalPT(pt) & 0x7F),
                             std::memory_order_relaxed);
    video_peer_pt_[pt].store(static_cast<uint8_t>(remote_sdp_->getVideoExternalPT(pt) & 0x7F),
                             std::memory_order_relaxed);
  }
  if (remote_sdp_->videoBandwidth != 0) {
    ELOG_DEBUG("%s message: Setting remote BW, maxVideoBW: %u", toLog(), remote_sdp_->videoBandwidth);
  }
  auto video = remote_sdp_->video_ssrc_map.find(mslabel_);
  if (video != remote_sdp_->video_ssrc_map.end()) {
    setVideoSourceSSRCList(video->second);
  }
  auto audio = remote_sdp_->audio_ssrc_map.find(mslabel_);
  if (audio != remote_sdp_->audio_ssrc_map.end()) {
    setAudioSourceSSRC(audio->second);
  }
  const std::vector<uint32_t> sources = getVideoSourceSSRCList();
  if (sources.empty() || (sources.size() == 1 && sources.front() == 0)) {
    setVideoSourceSSRCList({kDefaultVideoSinkSSRC});
  }
  if (getAudioSourceSSRC() == 0) {
    setAudioSourceSSRC(kDefaultAudioSinkSSRC);
  }

  if (pipeline_initialized_) {
    pipeline_->notifyUpdate();
    return true;
  }
  bundle_ = remote_sdp_->isBundle ? 1 : 0;
  audio_enabled_ = remote_sdp_->hasAudio;
  video_enabled_ = remote_sdp_->hasVideo;
  if (remote_sdp_->rids().size() > 1) {
    simulcast_ = true;
  }
  initializePipeline();
  initializeStats();
  return true;
}

void MediaStream::initializePipeline() {
  if (pipeline_initialized_ || !pipeline_) {
    return;
  }
  handler_manager_ = std::make_shared<HandlerManager>(
      std::weak_ptr<HandlerManagerListener>(std::static_pointer_cast<HandlerManagerListener>(shared_from_this())));
  pipeline_->addService(shared_from_this());
  pipeline_->addService(handler_manager_);
  pipeline_->addService(stats_);
  pipeline_->addService(quality_manager_);
  pipeline_->addService(packet_buffer_);
  pipeline_->addFront(std::make_shared<PacketReader>(this));
  pipeline_->addFront(std::make_shared<QuarlinHandler>(this));
  pipeline_->addFront(std::make_shared<PacketWriter>(this));
  pipeline_->finalize();
  pipeline_initialized_ = true;
}

bool MediaStream::isSourceSSRC(uint32_t ssrc) { return isVideoSourceSSRC(ssrc) || isAudioSourceSSRC(ssrc); }

bool MediaStream::isSinkSSRC(uint32_t ssrc) { return isVideoSinkSSRC(ssrc) || isAudioSinkSSRC(ssrc); }

int MediaStream::deliverEvent_(MediaEventPtr event) {
  auto stream = shared_from_this();
  worker_->task([stream, event] {
    if (stream->pipeline_initialized_ && stream->pipeline_) {
      stream->pipeline_->notifyEvent(event);
    }
  });
  return 1;
}

void MediaStream::notifyToEventSink(MediaEventPtr event) {
  FERUX_ON_WORKER(worker_, "MediaStream::notifyToEventSink");
  MediaSink* sink = nullptr;
  {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    sink = event_sink_;
  }
  if (sink) {
    sink->deliverEvent(std::move(event));
  }
}

void MediaStream::setMediaStreamEventListener(MediaStreamEventListener* listener) {
  boost::mutex::scoped_lock lock(event_listener_mutex_);
  media_stream_event_listener_ = listener;
}

void MediaStream::notifyMediaStreamEvent(const std::string& type, const std::string& message) {
  // Held during the call: clearing the listener returns only once no call
  // to it is under way. The listener only queues.
  boost::mutex::scoped_lock lock(event_listener_mutex_);
  if (media_stream_event_listener_) {
    media_stream_event_listener_->notifyMediaStreamEvent(type, message);
  }
}

void MediaStream::close() {
  ELOG_DEBUG("%s message: Async close called", toLog());
  std::shared_ptr<MediaStream> shared_this = shared_from_this();
  asyncTask([shared_this](std::shared_ptr<MediaStream>) { shared_this->syncClose(); });
}

void MediaStream::awaitSinkCalls() { awaitQueuedTasks(*worker_); }

void MediaStream::awaitFeedbackCalls() { awaitQueuedTasks(*worker_); }

void MediaStream::syncClose() {
  FERUX_ON_WORKER(worker_, "MediaStream::syncClose");
  ELOG_DEBUG("%s message:Close called", toLog());
  // An end-of-sending mark stops sending but leaves the teardown to close.
  if (closed_) {
    return;
  }
  closed_ = true;
  sending_ = false;
  outgoing_.clear();
  {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    video_sink_ = nullptr;
    audio_sink_ = nullptr;
    fb_sink_ = nullptr;
  }
  pipeline_initialized_ = false;
  if (pipeline_) {
    pipeline_->close();
    pipeline_.reset();
  }
  std::atomic_store(&connection_, std::shared_ptr<WebRtcConnection>());
  ELOG_DEBUG("%s message: Close ended", toLog());
}

void MediaStream::setTransportInfo(std::string audio_info, std::string video_info) {
  FERUX_ON_WORKER(worker_, "MediaStream::setTransportInfo");
  StatNode& root = stats_->getNode();
  if (video_enabled_) {
    const uint32_t sink = getVideoSinkSSRC();
    const uint32_t source = getVideoSourceSSRC();
    if (sink != kDefaultVideoSinkSSRC) root[sink].insertStat("clientHostType", StringStat{video_info});
    if (source != 0) root[source].insertStat("clientHostType", StringStat{video_info});
  }
  if (audio_enabled_) {
    const uint32_t sink = getAudioSinkSSRC();
    const uint32_t source = getAudioSourceSSRC();
    if (sink != kDefaultAudioSinkSSRC) root[sink].insertStat("clientHostType", StringStat{audio_info});
    if (source != 0) root[source].insertStat("clientHostType", StringStat{audio_info});
  }
}

int MediaStream::getCurrentState() {
  std::shared_ptr<WebRtcConnection> connection = std::atomic_load(&connection_);
  // A closed stream no longer knows its connection.
  return connection ? static_cast<int>(connection->getCurrentState()) : static_cast<int>(CONN_FINISHED);
}

void MediaStream::notifyUpdateToHandlers() {
  asyncTask([](std::shared_ptr<MediaStream> stream) {
    if (stream->pipeline_initialized_ && stream->pipeline_) {
      stream->pipeline_->notifyUpdate();
    }
  });
}

uint32_t MediaStream::getMaxVideoBW() { return 0; }

// Statistics.

void MediaStream::initializeStats() {
  FERUX_ON_WORKER(worker_, "MediaStream::initializeStats");
  StatNode& root = log_stats_->getNode();
  root.insertStat("streamId", StringStat{stream_id_});
  for (const char* key : {"audioBitrate", "audioFL", "audioPL", "audioJitter", "audioMuted", "audioNack", "audioRemb",
                          "videoBitrate", "videoFL", "videoPL", "videoJitter", "videoMuted", "slideshow", "videoNack",
                          "videoPli", "videoFir", "videoRemb", "videoFeruxRemb", "videoKeyFrames"}) {
    root.insertStat(key, CumulativeStat{0});
  }
  for (int spatial = 0; spatial < 4; ++spatial) {
    for (int temporal = 0; temporal < 4; ++temporal) {
      root.insertStat("SL" + std::to_string(spatial) + "TL" + std::to_string(temporal), CumulativeStat{0});
    }
  }
  for (const char* key : {"maxActiveSL", "maxActiveTL", "selectedSL", "selectedTL"}) {
    root.insertStat(key, CumulativeStat{0});
  }
  root.insertStat("isPublisher", CumulativeStat{is_publisher_ ? 1u : 0u});
  for (const char* key : {"totalBitrate", "rtxBitrate", "paddingBitrate", "bwe", "maxVideoBW"}) {
    root.insertStat(key, CumulativeStat{0});
  }

  std::weak_ptr<MediaStream> weak_this = shared_from_this();
  worker_->scheduleEvery(
      [weak_this] {
        auto stream = weak_this.lock();
        if (!stream || !stream->sending_) {
          return false;
        }
        stream->printStats();
        return true;
      },
      std::chrono::seconds(30));
}

// printStats, transferMediaStats and transferLayerStats: MediaStreamStats.cpp.

void MediaStream::getJSONStats(std::function<void(std::string)> callback) {
  std::weak_ptr<MediaStream> weak_this = shared_from_this();
  worker_->task([weak_this, callback] {
    // A gone stream still answers, so a caller waiting on it is released.
    auto stream = weak_this.lock();
    callback(stream ? stream->stats_->getStats() : std::string("{}"));
  });
}

void PacketReader::read(Context* /*ctx*/, std::shared_ptr<DataPacket> packet) {
  media_stream_->read(std::move(packet));
}

void PacketWriter::write(Context* /*ctx*/, std::shared_ptr<DataPacket> packet) {
  media_stream_->write(std::move(packet));
}

}  // namespace ferux
