// Stream side of the layout-contract test: one object in all four roles,
// with its bases in another order than the frame side's, so each side must
// reach the shared Monitor and the members through the other's layout.
#include <cstdio>
#include <memory>
#include <string>

#include "LayoutSides.h"

namespace {

// Also prints type, picture id and codec, so that a difference in the place of any of these
// members shows in the text.
std::string describe(const char *what, const ferux::DataPacket &packet) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s comp=%d len=%d type=%d bytes=%.*s pic=%d codec=%s;", what, packet.comp,
                packet.length, static_cast<int>(packet.type), packet.length, packet.data, packet.picture_id,
                packet.codec.c_str());
  return text;
}

class Stream : public ferux::FeedbackSource,
               public ferux::MediaSource,
               public ferux::FeedbackSink,
               public ferux::MediaSink {
 public:
  Stream() {
    // One object fills both feedback roles, so each member points back at it, converted to the
    // matching base.
    sink_fb_source_ = this;
    source_fb_sink_ = this;
  }

  int sendPLI() override { return log("sendPLI;"), 0; }
  void close() override { log("close;"); }
  void awaitSinkCalls() override { log("awaitSinkCalls;"); }
  void awaitFeedbackCalls() override { log("awaitFeedbackCalls;"); }

  int receive(const char *data, int length) {
    ferux::MediaSink *sink = nullptr;
    {
      // The lock covers just the reading of the pointer and is released before delivery.
      // boost::mutex is not recursive, so a sink calling back into a method that locks the monitor
      // would otherwise block forever.
      boost::mutex::scoped_lock lock(monitor_mutex_);
      sink = video_sink_;
    }
    if (sink == nullptr) return -1;
    return sink->deliverVideoData(std::make_shared<ferux::DataPacket>(1, data, length, ferux::VIDEO_PACKET));
  }

  int sendEvent() {
    if (event_sink_ == nullptr) return -1;
    // The lists run in parallel, one entry per layer: the first layer is 320, 180 and 15, the
    // second 640, 360 and 30.
    return event_sink_->deliverEvent(std::make_shared<ferux::LayerInfoChangedEvent>(
        std::vector<uint32_t>{320, 640}, std::vector<uint32_t>{180, 360}, std::vector<uint64_t>{15, 30}));
  }

  int feedback(const char *data, int length) {
    if (fb_sink_ == nullptr) return -1;
    return fb_sink_->deliverFeedback(std::make_shared<ferux::DataPacket>(2, data, length, ferux::VIDEO_PACKET));
  }

  uint32_t ownVideoSinkSsrc() {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    // Reads the member directly instead of through the getter, which shows that a value set from
    // the other module landed where this one expects it.
    return video_sink_ssrc_;
  }

  void logEntry(const std::string &entry) { log(entry); }

  const char *text() {
    char links[160];
    // Describes the links as they are at the moment of the call. "self" means that the audio sink
    // is this stream, as after frame_leave.
    std::snprintf(links, sizeof(links), "links video=%d audio=%s event=%d fb=%d sources=%zu;", video_sink_ != nullptr,
                  audio_sink_ == nullptr ? "none"
                  : audio_sink_ == this  ? "self"
                                         : "other",
                  event_sink_ != nullptr, fb_sink_ != nullptr, video_source_ssrc_list_.size());
    // The links go into the snapshot and not into the log, so repeated calls do not pile up. The
    // returned pointer holds until the next call or the stream's end.
    snapshot_ = log_ + links;
    return snapshot_.c_str();
  }

 private:
  void log(const std::string &entry) { log_ += entry; }

  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) override {
    return log(describe("audio", *packet)), packet->length;
  }
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) override {
    return log(describe("video", *packet)), packet->length;
  }
  int deliverEvent_(ferux::MediaEventPtr event) override { return log("event " + event->getType() + ";"), 0; }
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override {
    // The added 1000 marks the feedback path: the 3-byte "PLI" returns 1003.
    return log(describe("feedback", *packet)), 1000 + packet->length;
  }

  std::string log_;
  std::string snapshot_;
};

// Valid for pointers from stream_create, which were made from a Stream pointer and not from one of
// its bases.
Stream *self(void *stream) { return static_cast<Stream *>(stream); }

}  // namespace

LAYOUT_EXPORT void *stream_create() { return new Stream(); }
LAYOUT_EXPORT ferux::MediaSink *stream_sink(void *stream) { return self(stream); }
LAYOUT_EXPORT ferux::MediaSource *stream_source(void *stream) { return self(stream); }
LAYOUT_EXPORT int stream_receive(void *stream, const char *data, int length) {
  return self(stream)->receive(data, length);
}
LAYOUT_EXPORT int stream_event(void *stream) { return self(stream)->sendEvent(); }
LAYOUT_EXPORT int stream_feedback(void *stream, const char *data, int length) {
  return self(stream)->feedback(data, length);
}
LAYOUT_EXPORT uint32_t stream_sink_ssrc(void *stream) { return self(stream)->ownVideoSinkSsrc(); }
LAYOUT_EXPORT int stream_ask_pli(ferux::MediaSource *peer) { return peer->sendPLI(); }
LAYOUT_EXPORT void stream_await_peer(ferux::MediaSource *peer) { peer->awaitSinkCalls(); }
LAYOUT_EXPORT void stream_close_peer(ferux::MediaSink *peer) { peer->close(); }
LAYOUT_EXPORT void stream_link_peer(void *stream, ferux::MediaSink *peer) {
  Stream *s = self(stream);
  // The deleter frees nothing, because the stream is owned through stream_create and
  // stream_destroy; it just logs that the last share went. It uses the stream, so the peer must
  // let go before the stream is destroyed.
  peer->onLinkedBy(std::shared_ptr<ferux::MediaSource>(s, [s](ferux::MediaSource *) { s->logEntry("let go;"); }));
}
// Passes the same MediaSource address that the link was made with, so the peer can recognise it.
LAYOUT_EXPORT void stream_unlink_peer(void *stream, ferux::MediaSink *peer) { peer->onUnlinkedBy(self(stream)); }
LAYOUT_EXPORT const char *stream_log(void *stream) { return self(stream)->text(); }
// Deletes through a base that is not the first one, so the virtual destructor has to find its way
// back to the whole object.
LAYOUT_EXPORT void stream_destroy(void *stream) { delete static_cast<ferux::MediaSink *>(self(stream)); }
