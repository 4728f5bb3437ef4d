// The stream a frame constructor made name it as a sink: as the sink of
// one media kind and as the event sink. The constructor keeps it until it
// lets go of the stream (binds to another, or goes): then the stream's
// links that still name the constructor are cleared, and the deliveries
// the stream began before end, so nothing calls the constructor any more.
#ifndef QUIB_BASE_STREAMSINKLINK_H_
#define QUIB_BASE_STREAMSINKLINK_H_

#include "ferux/MediaDefinitions.h"

namespace quib_base {

// Not thread-safe: bind and release come from the constructor's binding
// thread, which holds none of the constructor's locks then (a delivery in
// flight may take them). The stream (not owned) must stay alive until
// release() or a bind() to another; the constructor's script object holds
// the stream's until then.
class StreamSinkLink {
 public:
  // The source's setter of the constructor's media kind.
  using SetSink = void (ferux::MediaSource::*)(ferux::MediaSink*);

  StreamSinkLink(ferux::MediaSink* self, SetSink setSink) : m_self(self), m_setSink(setSink) {}
  ~StreamSinkLink() { release(); }

  StreamSinkLink(const StreamSinkLink&) = delete;
  StreamSinkLink& operator=(const StreamSinkLink&) = delete;

  // Lets go of the stream held before (if another), then makes `source`
  // (not null) deliver its media of this kind and its events here.
  void bind(ferux::MediaSource* source) {
    if (source != m_source) release();
    m_source = source;
    (source->*m_setSink)(m_self);
    source->setEventSink(m_self);
  }

  // Clears the held stream's links that still name this sink, then waits
  // until no delivery the stream began to it is under way (also when the
  // stream had been given another sink: a delivery may have read the link
  // before).
  void release() {
    if (m_source == nullptr) return;
    m_source->unlinkSink(m_self);
    m_source->awaitSinkCalls();
    m_source = nullptr;
  }

 private:
  ferux::MediaSink* const m_self;  // not owned: the constructor
  const SetSink m_setSink;
  ferux::MediaSource* m_source = nullptr;  // not owned; null when none
};

}  // namespace quib_base

#endif  // QUIB_BASE_STREAMSINKLINK_H_
