// Setting a stream's feedback link from a packetizer. The stream reads the
// link (its feedback source's fb_sink_) under its Monitor mutex, so the
// packetizers write it under that mutex too.
//
// StreamFeedbackLink keeps the stream whose link a packetizer set, so that
// the packetizer takes itself out of that link again when it binds to
// another stream or is destroyed, and waits for the feedback the stream is
// handing it meanwhile: the stream would otherwise hand its feedback to
// freed memory.
#ifndef QUIB_BASE_FEEDBACKLINK_H_
#define QUIB_BASE_FEEDBACKLINK_H_

#include <boost/thread/mutex.hpp>

#include "ferux/MediaDefinitions.h"

namespace quib_base {
namespace feedback_link {

// Reach to the protected link fields of the stream-side interfaces: a
// pointer to a member named through a derived class applies to any object
// of the base.
struct LinkAccess : ferux::FeedbackSource, ferux::MediaSink {
  static ferux::FeedbackSink* ferux::FeedbackSource::*feedbackSink() { return &LinkAccess::fb_sink_; }
  static boost::mutex ferux::Monitor::*monitorMutex() { return &LinkAccess::monitor_mutex_; }
};

}  // namespace feedback_link

// Sets the feedback link of `source` (the feedback source of `sink`) to `to`
// under the Monitor mutex of `sink`. With `only`, only if it names `only`.
inline void setFeedbackLink(ferux::MediaSink* sink, ferux::FeedbackSource* source, ferux::FeedbackSink* to,
                            ferux::FeedbackSink* only = nullptr) {
  ferux::Monitor* monitor = sink;
  boost::mutex::scoped_lock lock(monitor->*feedback_link::LinkAccess::monitorMutex());
  ferux::FeedbackSink*& link = source->*feedback_link::LinkAccess::feedbackSink();
  if (only == nullptr || link == only) link = to;
}

// The feedback link of the stream a packetizer was bound to last. Not
// thread-safe: bind and release come from the packetizer's binding thread,
// which holds none of the packetizer's locks then (the feedback in flight
// may take them). The stream (not owned) must stay alive until release()
// or the next bind(); the packetizer's script object holds the stream's
// until then.
class StreamFeedbackLink {
 public:
  explicit StreamFeedbackLink(ferux::FeedbackSink* self) : m_self(self) {}
  ~StreamFeedbackLink() { release(); }

  StreamFeedbackLink(const StreamFeedbackLink&) = delete;
  StreamFeedbackLink& operator=(const StreamFeedbackLink&) = delete;

  // Leaves the link of the stream held before (if another), then makes the
  // feedback source of `sink` feed this packetizer, replacing any earlier one.
  void bind(ferux::MediaSink* sink) {
    if (sink != m_stream) release();
    m_stream = sink;
    if (ferux::FeedbackSource* source = sink->getFeedbackSource()) setFeedbackLink(sink, source, m_self);
  }

  // Clears the held stream's link where it still names this packetizer,
  // then waits until no feedback the stream began to hand it is under way
  // (also when the link had moved on: a call may have read it before).
  void release() {
    if (m_stream == nullptr) return;
    if (ferux::FeedbackSource* source = m_stream->getFeedbackSource()) {
      setFeedbackLink(m_stream, source, nullptr, m_self);
      source->awaitFeedbackCalls();
    }
    m_stream = nullptr;
  }

 private:
  ferux::FeedbackSink* const m_self;     // not owned: the packetizer
  ferux::MediaSink* m_stream = nullptr;  // not owned; null when none
};

}  // namespace quib_base

#endif  // QUIB_BASE_FEEDBACKLINK_H_
