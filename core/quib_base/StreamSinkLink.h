// The streams that name a frame constructor as a sink: the one it bound to
// (it made the stream name it, as the sink of one media kind and as the
// event sink), and those that made themselves name it (a stream given the
// constructor as its receiver, which tells it so). The constructor keeps
// the bound one until it binds to another, and all of them until it goes:
// then the streams' links that still name the constructor are cleared, and
// the deliveries they began before end, so nothing calls it any more.
#ifndef QUIB_BASE_STREAMSINKLINK_H_
#define QUIB_BASE_STREAMSINKLINK_H_

#include <memory>
#include <utility>

#include "ferux/LinkedSources.h"
#include "ferux/MediaDefinitions.h"

namespace quib_base {

// Not thread-safe: bind, release, leave and the records of linking streams
// come from the constructor's binding (script) thread, which holds none of
// the constructor's locks then (a delivery in flight may take them). The
// bound stream (not owned) must stay alive until release() or a bind() to
// another; the constructor's script object holds the stream's until then.
// A linking stream is shared until it lets go or leave() runs.
class StreamSinkLink {
 public:
  // The source's setter of the constructor's media kind.
  using SetSink = void (ferux::MediaSource::*)(ferux::MediaSink*);

  StreamSinkLink(ferux::MediaSink* self, SetSink setSink) : m_self(self), m_setSink(setSink) {}
  ~StreamSinkLink() { leave(); }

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

  // A stream that made itself deliver here (MediaSink::onLinkedBy), and one
  // that no longer does (onUnlinkedBy).
  void linkedBy(std::shared_ptr<ferux::MediaSource> source) { m_linking.add(std::move(source)); }
  void unlinkedBy(const ferux::MediaSource* source) { m_linking.remove(source); }

  // Lets go of every stream: the bound one, then the linking ones.
  void leave() {
    release();
    m_linking.leaveAll(m_self);
  }

 private:
  ferux::MediaSink* const m_self;  // not owned: the constructor
  const SetSink m_setSink;
  ferux::MediaSource* m_source = nullptr;  // not owned; null when none
  ferux::LinkedSources m_linking;
};

}  // namespace quib_base

#endif  // QUIB_BASE_STREAMSINKLINK_H_
