// Frame side of the layout-contract test: a constructor (sink and feedback
// source) and a packetizer (source and feedback sink), each with a member
// ahead of its bases' parts and its bases in their own order.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "LayoutSides.h"

namespace {

// The length bounds how many bytes are printed, since packet data need not end in a null. Text
// beyond 159 characters is cut off.
std::string describe(const char *what, const ferux::DataPacket &packet) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s comp=%d len=%d bytes=%.*s;", what, packet.comp, packet.length, packet.length,
                packet.data);
  return text;
}

struct Recorder {
  std::string log;
};

// MediaSink is the last base, so a pointer to it differs from the object's own address, and calls
// through it work only if both sides agree on the adjustment.
class Constructor : public Recorder, public ferux::FeedbackSource, public ferux::MediaSink {
 public:
  void close() override { log += "constructor close;"; }

  void onLinkedBy(std::shared_ptr<ferux::MediaSource> source) override {
    char text[48];
    std::snprintf(text, sizeof(text), "linked by ssrc=%u;", source->getVideoSourceSSRC());
    log += text;
    // Keeps a share of the source until it is unlinked. The control block and deleter come from
    // the other module, so dropping the share runs code there.
    linking_ = std::move(source);
  }
  void onUnlinkedBy(const ferux::MediaSource *source) override {
    // Compared before the reset; afterwards the stored pointer is null and the linked source would
    // be logged as another.
    log += source == linking_.get() ? "unlinked by it;" : "unlinked by another;";
    linking_.reset();
  }

  int requestKeyFrame() {
    if (fb_sink_ == nullptr) return -1;
    // The length passed below is 3, which leaves out the terminating null.
    const char pli[] = "PLI";
    return fb_sink_->deliverFeedback(std::make_shared<ferux::DataPacket>(0, pli, 3, ferux::VIDEO_PACKET));
  }

 private:
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) override {
    return log += describe("audio", *packet), packet->length;
  }
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) override {
    // The added 2000 shows the caller which method answered: a 5-byte video packet returns 2005,
    // while audio returns the bare length.
    return log += describe("video", *packet), 2000 + packet->length;
  }
  int deliverEvent_(ferux::MediaEventPtr event) override {
    // Receivers tell events apart by type name, not by RTTI across modules.
    auto *layers = event->getType() == "LayerInfoChangedEvent"
                       ? static_cast<ferux::LayerInfoChangedEvent *>(event.get())
                       : nullptr;
    char text[96];
    // Prints the first and last entry of the size lists and the last frame rate. Widths {320, 640}
    // appear as 320 and 640, and rates {15, 30} as 30. Other event types print zeros. The lists
    // must not be empty, since front() and back() require an element.
    std::snprintf(
        text, sizeof(text), "event %s %ux%u..%ux%u@%llu;", event->getType().c_str(),
        layers ? layers->video_frame_width_list.front() : 0, layers ? layers->video_frame_height_list.front() : 0,
        layers ? layers->video_frame_width_list.back() : 0, layers ? layers->video_frame_height_list.back() : 0,
        layers ? static_cast<unsigned long long>(layers->video_frame_rate_list.back()) : 0ULL);
    return log += text, 7;
  }

  std::shared_ptr<ferux::MediaSource> linking_;
};

class Packetizer : public ferux::FeedbackSink, public Recorder, public ferux::MediaSource {
 public:
  // Names itself as the feedback sink belonging to its source role.
  Packetizer() { source_fb_sink_ = this; }

  // The fixed 42 lets the caller check that a return value crosses the module border intact.
  int sendPLI() override { return log += "packetizer sendPLI;", 42; }
  void close() override { log += "packetizer close;"; }
  void awaitSinkCalls() override { log += "packetizer awaitSinkCalls;"; }

 private:
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override {
    // Feedback has its own offset: 3 bytes return 3003.
    return log += describe("feedback", *packet), 3000 + packet->length;
  }
};

struct Frame {
  Constructor constructor;
  Packetizer packetizer;
  std::string snapshot;
};

// The pointer must be one that frame_create returned; a cast from void* checks nothing.
Frame *self(void *frame) { return static_cast<Frame *>(frame); }

}  // namespace

LAYOUT_EXPORT void *frame_create() { return new Frame(); }
// The conversion to the interface moves the pointer to the right base part. It has to happen here,
// where the full type is known.
LAYOUT_EXPORT ferux::MediaSink *frame_constructor(void *frame) { return &self(frame)->constructor; }
LAYOUT_EXPORT ferux::MediaSource *frame_packetizer(void *frame) { return &self(frame)->packetizer; }

// Binds as the frame add-on does: the constructor becomes the stream's video
// and event sink and takes its feedback sink; the packetizer sets the
// stream's sink SSRC and becomes the sink of its feedback source.
LAYOUT_EXPORT void frame_bind(void *frame, ferux::MediaSink *stream_sink, ferux::MediaSource *stream_source) {
  Frame *f = self(frame);
  stream_source->setVideoSink(&f->constructor);
  stream_source->setEventSink(&f->constructor);
  f->constructor.setFeedbackSink(stream_source->getFeedbackSink());
  stream_sink->setVideoSinkSSRC(layout::kPacketizerSsrc);
  stream_sink->getFeedbackSource()->setFeedbackSink(&f->packetizer);
  // The single SSRC is set after the list, so the checks for 8 and 7 in the log line show what
  // that later call left of the list.
  stream_source->setVideoSourceSSRCList({7, 8, 9});
  stream_source->setVideoSourceSSRC(6);
  char text[96];
  std::snprintf(text, sizeof(text), "bound ssrc=%x sources=%u,%d,%d;", stream_sink->getVideoSinkSSRC(),
                stream_source->getVideoSourceSSRC(), stream_source->isVideoSourceSSRC(8),
                stream_source->isVideoSourceSSRC(7));
  f->constructor.log += text;
}

// Clears the audio sink too, which frame_bind does not set but frame_leave does.
LAYOUT_EXPORT void frame_unbind(void *frame, ferux::MediaSink *stream_sink, ferux::MediaSource *stream_source) {
  stream_sink->getFeedbackSource()->setFeedbackSink(nullptr);
  stream_source->setVideoSink(nullptr);
  stream_source->setAudioSink(nullptr);
  stream_source->setEventSink(nullptr);
  self(frame)->constructor.setFeedbackSink(nullptr);
}

LAYOUT_EXPORT void frame_leave(void *frame, ferux::MediaSink *stream_sink, ferux::MediaSource *stream_source) {
  // Gives the stream a link that is not the constructor's, so that unlinkSink has something it
  // must leave in place.
  stream_source->setAudioSink(stream_sink);
  stream_source->unlinkSink(&self(frame)->constructor);
  stream_source->awaitSinkCalls();
  stream_sink->getFeedbackSource()->awaitFeedbackCalls();
}

LAYOUT_EXPORT int frame_key_frame(void *frame) { return self(frame)->constructor.requestKeyFrame(); }

LAYOUT_EXPORT int frame_send(void *frame, ferux::MediaSink *stream_sink, const char *data, int length) {
  (void)frame;
  auto packet = std::make_shared<ferux::DataPacket>(0, data, length, ferux::VIDEO_PACKET);
  packet->codec = "VP8";  // a string built here, read and freed on the other side
  return stream_sink->deliverVideoData(std::move(packet));
}

// Both close calls end in the same method of the stream, reached through two different base
// pointers, so its log shows "close;" twice.
LAYOUT_EXPORT void frame_close_stream(ferux::MediaSink *stream_sink, ferux::MediaSource *stream_source) {
  stream_source->sendPLI();
  stream_source->close();
  stream_sink->close();
}

LAYOUT_EXPORT const char *frame_log(void *frame) {
  Frame *f = self(frame);
  // Stored in the frame so that the returned pointer stays valid after the call, until the next
  // frame_log or frame_destroy. The bar separates the constructor's log from the packetizer's.
  f->snapshot = f->constructor.log + "|" + f->packetizer.log;
  return f->snapshot.c_str();
}

// If the constructor still holds a linked source, its share is dropped here and the stream's
// deleter logs into the stream, so the stream must still exist.
LAYOUT_EXPORT void frame_destroy(void *frame) { delete self(frame); }
