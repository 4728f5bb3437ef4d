// The media interfaces shared by the connection add-on and the frame add-on,
// and the packet record that travels between them.
//
// LAYOUT CONTRACT: both add-ons are compiled from this one header and call
// each other's objects through it. The order of bases, the order and types of
// the data members and the order of the virtual operations below must not
// change: inline operations are compiled into each caller, and each virtual
// operation is reached through its slot. Header only, no compiled unit.
#ifndef FERUX_MEDIADEFINITIONS_H_
#define FERUX_MEDIADEFINITIONS_H_

#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ferux {

enum packetType : int32_t {
  VIDEO_PACKET = 0,  // video RTP or RTCP, and the default
  AUDIO_PACKET = 1,
  OTHER_PACKET = 2,
};

// One packet on its way through a stream, always passed as a shared pointer.
// Shared read-mostly along one path: whoever changes a packet that others may
// still hold makes its own copy first.
struct DataPacket {
  static constexpr int kMaxLength = 1500;

  // Every member zero, false or empty, all data bytes included.
  DataPacket() : data() {}

  // Copies `length` bytes of `data` (the bytes beyond are left unset). A
  // length outside 0..1500 (or a null `data`) is clamped into the buffer so
  // no caller can overrun it.
  DataPacket(int comp, const char *data, int length, packetType type, uint64_t received_time_ms)
      : comp(comp),
        length(clampLength(data, length)),
        type(type),
        received_time_ms(received_time_ms),
        picture_id(-1),
        tl0_pic_idx(-1) {
    if (this->length > 0) std::memcpy(this->data, data, static_cast<size_t>(this->length));
  }

  // As above, received now (steady clock, whole milliseconds).
  DataPacket(int comp, const char *data, int length, packetType type)
      : DataPacket(comp, data, length, type, steadyNowMs()) {}

  DataPacket(int comp, const unsigned char *data, int length)
      : DataPacket(comp, reinterpret_cast<const char *>(data), length, VIDEO_PACKET) {}

  // The implicit copy copies every member: all 1500 bytes, both lists, codec.

  // Membership tests over the layer lists (no caller in the system).
  bool belongsToSpatialLayer(int spatial_layer) const {
    return std::find(compatible_spatial_layers.begin(), compatible_spatial_layers.end(), spatial_layer) !=
           compatible_spatial_layers.end();
  }
  bool belongsToTemporalLayer(int temporal_layer) const {
    return std::find(compatible_temporal_layers.begin(), compatible_temporal_layers.end(), temporal_layer) !=
           compatible_temporal_layers.end();
  }

  static uint64_t steadyNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() /
        1000000);
  }

  // Members in contract order.
  int32_t comp = 0;       // ICE component: 1 RTP, 2 RTCP; 0 for built feedback and frame-add-on packets
  char data[kMaxLength];  // zeroed only by the default constructor
  int32_t length = 0;     // valid bytes in data, at most 1500
  packetType type = VIDEO_PACKET;
  uint64_t received_time_ms = 0;
  std::vector<int32_t> compatible_spatial_layers;
  std::vector<int32_t> compatible_temporal_layers;
  bool is_keyframe = false;
  bool ending_of_layer_frame = false;
  int32_t picture_id = 0;  // -1 when unknown (0 from the default constructor)
  int32_t tl0_pic_idx = 0;
  std::string codec;
  uint32_t clock_rate = 0;

 private:
  static int32_t clampLength(const char *data, int length) {
    if (data == nullptr || length < 0) return 0;
    return std::min(length, kMaxLength);
  }
};

// Holds the mutex that guards the SSRC fields and link pointers of
// MediaSink and MediaSource. Always inherited virtually, so an object that is
// both holds one mutex. No virtual operations, no virtual-table pointer.
class Monitor {
 protected:
  // Not recursive: never call a locking accessor of the same object with it held.
  mutable boost::mutex monitor_mutex_;
};

// Base of the media events passed alongside packets; receivers tell them
// apart by type name.
class MediaEvent {
 public:
  virtual ~MediaEvent() {}
  virtual std::string getType() { return "MediaEvent"; }
};

using MediaEventPtr = std::shared_ptr<MediaEvent>;

// Announces new layer dimensions of a simulcast or SVC stream: one width and
// height per spatial layer, one frame rate per temporal layer.
class LayerInfoChangedEvent : public MediaEvent {
 public:
  LayerInfoChangedEvent(std::vector<uint32_t> video_frame_width_list, std::vector<uint32_t> video_frame_height_list,
                        std::vector<uint64_t> video_frame_rate_list)
      : video_frame_width_list(std::move(video_frame_width_list)),
        video_frame_height_list(std::move(video_frame_height_list)),
        video_frame_rate_list(std::move(video_frame_rate_list)) {}

  std::string getType() override { return "LayerInfoChangedEvent"; }

  std::vector<uint32_t> video_frame_width_list;
  std::vector<uint32_t> video_frame_height_list;
  std::vector<uint64_t> video_frame_rate_list;
};

// Accepts RTCP feedback. Called on the caller's thread: an implementation
// hands the work to its own thread itself.
class FeedbackSink {
 public:
  virtual ~FeedbackSink() {}

  int deliverFeedback(std::shared_ptr<DataPacket> packet) { return deliverFeedback_(std::move(packet)); }

 private:
  virtual int deliverFeedback_(std::shared_ptr<DataPacket> packet) = 0;
};

// Names the feedback sink it feeds. `fb_sink_` has no lock.
class FeedbackSource {
 public:
  virtual ~FeedbackSource() {}

  void setFeedbackSink(FeedbackSink *sink) { fb_sink_ = sink; }  // null detaches

  // Returns once no call that this source began into a feedback sink before
  // the call is still running. A party that has taken its sink out of the
  // link (under the lock the source reads it with) calls it, holding no lock
  // such a call may take: afterwards nothing calls that sink any more. The
  // default returns at once, for a source that calls its feedback sink only
  // on the thread that changes the link. Contract: the last slot.
  virtual void awaitFeedbackCalls() {}

 protected:
  FeedbackSink *fb_sink_ = nullptr;  // not owned
};

class MediaSource;

// Accepts media packets and events. The delivery operations take no lock and
// run on the caller's thread; the accessors hold monitor_mutex_ for exactly
// the read or write.
class MediaSink : public virtual Monitor {
 public:
  virtual ~MediaSink() {}

  int deliverAudioData(std::shared_ptr<DataPacket> packet) { return deliverAudioData_(std::move(packet)); }
  int deliverVideoData(std::shared_ptr<DataPacket> packet) { return deliverVideoData_(std::move(packet)); }
  int deliverEvent(MediaEventPtr event) { return deliverEvent_(std::move(event)); }

  uint32_t getVideoSinkSSRC() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return video_sink_ssrc_;
  }
  void setVideoSinkSSRC(uint32_t ssrc) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    video_sink_ssrc_ = ssrc;
  }
  uint32_t getAudioSinkSSRC() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return audio_sink_ssrc_;
  }
  void setAudioSinkSSRC(uint32_t ssrc) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    audio_sink_ssrc_ = ssrc;
  }
  bool isVideoSinkSSRC(uint32_t ssrc) const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return ssrc == video_sink_ssrc_;
  }
  bool isAudioSinkSSRC(uint32_t ssrc) const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return ssrc == audio_sink_ssrc_;
  }
  FeedbackSource *getFeedbackSource() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return sink_fb_source_;
  }

  virtual void close() = 0;

 protected:
  uint32_t audio_sink_ssrc_ = 0;  // SSRC of the audio this sink emits towards its peer
  uint32_t video_sink_ssrc_ = 0;
  FeedbackSource *sink_fb_source_ = nullptr;  // not owned; set by the implementing class

 private:
  virtual int deliverAudioData_(std::shared_ptr<DataPacket> packet) = 0;
  virtual int deliverVideoData_(std::shared_ptr<DataPacket> packet) = 0;
  virtual int deliverEvent_(MediaEventPtr event) = 0;

 public:
  // A source that set one of its own links to this sink tells it so, on the
  // thread that sets the links, holding no lock: the sink shares `source`
  // until onUnlinkedBy(source) and, before it goes, takes itself out of the
  // source's links (unlinkSink) and waits for its calls (awaitSinkCalls).
  // It may be told again for another link (it keeps the source once); the
  // default keeps nothing. Contract: the last two slots, after
  // deliverEvent_.
  virtual void onLinkedBy(std::shared_ptr<MediaSource> source) { (void)source; }
  // `source` names this sink in none of its links any more and no call of
  // it into the sink is under way: the sink lets go of it.
  virtual void onUnlinkedBy(const MediaSource *source) { (void)source; }
};

// Produces media packets and names the sinks it feeds. All accessors hold
// monitor_mutex_ for exactly the read or write.
class MediaSource : public virtual Monitor {
 public:
  // Contract: sendPLI takes the first slot, ahead of the destructor.
  virtual int sendPLI() = 0;
  virtual ~MediaSource() {}

  void setAudioSink(MediaSink *sink) {  // null detaches
    boost::mutex::scoped_lock lock(monitor_mutex_);
    audio_sink_ = sink;
  }
  void setVideoSink(MediaSink *sink) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    video_sink_ = sink;
  }
  void setEventSink(MediaSink *sink) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    event_sink_ = sink;
  }
  FeedbackSink *getFeedbackSink() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return source_fb_sink_;
  }

  uint32_t getVideoSourceSSRC() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return video_source_ssrc_list_.empty() ? 0 : video_source_ssrc_list_.front();
  }
  void setVideoSourceSSRC(uint32_t ssrc) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    if (video_source_ssrc_list_.empty()) {
      video_source_ssrc_list_.push_back(ssrc);
    } else {
      video_source_ssrc_list_.front() = ssrc;
    }
  }
  std::vector<uint32_t> getVideoSourceSSRCList() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return video_source_ssrc_list_;
  }
  void setVideoSourceSSRCList(const std::vector<uint32_t> &list) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    video_source_ssrc_list_ = list;
  }
  uint32_t getAudioSourceSSRC() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return audio_source_ssrc_;
  }
  void setAudioSourceSSRC(uint32_t ssrc) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    audio_source_ssrc_ = ssrc;
  }
  bool isVideoSourceSSRC(uint32_t ssrc) const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return std::find(video_source_ssrc_list_.begin(), video_source_ssrc_list_.end(), ssrc) !=
           video_source_ssrc_list_.end();
  }
  bool isAudioSourceSSRC(uint32_t ssrc) const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return ssrc == audio_source_ssrc_;
  }

  // The sinks that the video, audio and event links name (null where none).
  std::array<MediaSink *, 3> linkedSinks() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return {video_sink_, audio_sink_, event_sink_};
  }

  // Clears each of the video, audio and event sink links that names `sink`;
  // links to other sinks stay.
  void unlinkSink(const MediaSink *sink) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    for (MediaSink **link : {&video_sink_, &audio_sink_, &event_sink_}) {
      if (*link == sink) *link = nullptr;
    }
  }

  virtual void close() = 0;

  // Returns once no call that this source began into one of its sinks
  // (media or events) before the call is still running. A sink that has
  // been unlinked (unlinkSink, or a setter with another sink) calls it,
  // holding no lock such a call may take: afterwards nothing calls that sink
  // any more. The default returns at once, for a source that calls its
  // sinks only on the thread that changes the links. Contract: the last
  // slot, after close.
  virtual void awaitSinkCalls() {}

 protected:
  uint32_t audio_source_ssrc_ = 0;
  std::vector<uint32_t> video_source_ssrc_list_{0};  // one SSRC per simulcast layer
  MediaSink *video_sink_ = nullptr;                  // not owned: the linking party clears it before the sink goes
  MediaSink *audio_sink_ = nullptr;                  // not owned
  MediaSink *event_sink_ = nullptr;                  // not owned
  FeedbackSink *source_fb_sink_ = nullptr;           // not owned; set by the implementing class
};

}  // namespace ferux

#endif  // FERUX_MEDIADEFINITIONS_H_
