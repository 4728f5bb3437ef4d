// Setting a stream's feedback link from a packetizer. The stream reads the
// link (its feedback source's fb_sink_) under its Monitor mutex, so the
// packetizers write it under that mutex too.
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

}  // namespace quib_base

#endif  // QUIB_BASE_FEEDBACKLINK_H_
