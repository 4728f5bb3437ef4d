// The frame pipeline: the in-process fan-out through which media frames go
// from one producer (FrameSource) to any number of consumers
// (FrameDestination), and through which feedback goes back from a consumer
// to its producer.
//
// No thread and no queue of its own: delivery is a direct call on the
// producer's thread, feedback a direct call on the consumer's thread.
//
// The same sources are compiled into more than one add-on, and objects of one
// add-on are linked to objects of the other and called through their virtual
// tables. The field order and types, the lock type and the order of the
// virtual operations below are therefore part of the interface between those
// builds (checked with static_asserts in the source).
//
// Links: a destination records every source whose list holds it, so that
// either end may be destroyed first: a source's destruction clears its
// destinations' pointers, a destination's destruction takes it out of every
// source's list (waiting for a delivery in progress). Each object has a
// PipelineAnchor that outlives it and tells another thread whether the object
// is still there.
//
// Locks: each destination list of a source and each source pointer of a
// destination has its own boost::shared_mutex, shared while delivering or
// reading and exclusive while changing. Lock order: an anchor's pin before a
// source's list mutex; a source's list mutex before a destination's
// source-pointer mutex and its link record's mutex. Feedback holds the
// source pointer's lock only to read it and pins the source's anchor while
// onFeedback runs, so that what onFeedback takes (its own list, for an
// answer) never waits behind the pointer's lock. A callback (onFrame,
// onMetaData, onFeedback) must not add or remove on the list that is calling
// it, nor set or unset the pointer that is calling it, nor destroy either
// end. It may re-enter its source's delivery on the same list
// (SharedListLock).
#ifndef QUIB_BASE_MEDIAFRAMEPIPELINE_H_
#define QUIB_BASE_MEDIAFRAMEPIPELINE_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <boost/thread/shared_mutex.hpp>

#include "quib_base/MediaFrameTypes.h"

namespace quib_base {

class FrameSource;
class FrameDestination;

// Outlives the pipeline object it belongs to (whoever holds a copy keeps it)
// and tells whether that object still takes calls. A thread that reaches a
// source or destination it does not own (a ranking object's inputs and
// outputs, a destination leaving a source) holds a Pin while it calls: while
// the pin says alive, the object's destruction has not begun and waits for
// the pin to go.
class PipelineAnchor {
 public:
  class Pin {
   public:
    explicit Pin(PipelineAnchor& anchor) : m_lock(anchor.m_mutex), m_alive(anchor.m_alive) {}
    bool alive() const { return m_alive; }

   private:
    std::shared_lock<std::shared_mutex> m_lock;
    const bool m_alive;
  };

 private:
  friend class FrameSource;
  friend class FrameDestination;
  // Waits for every pin, then marks the object gone.
  void close();

  // Shared by pins, exclusive in close(). Readers are preferred, so a pin
  // taken again on a thread that holds one never waits behind close().
  std::shared_mutex m_mutex;
  bool m_alive = true;
};

// Base of every producer. Links are non-owning in both directions; either
// end may be destroyed while linked. A source's destructor clears the source
// pointers of its destinations.
class FrameSource {
 public:
  FrameSource();
  virtual ~FrameSource();

  // Feedback from a destination, on the destination's thread; default: none.
  virtual void onFeedback(const FeedbackMsg&) {}

  // Appends `dest` (not null; a second add adds a second entry), then sets the
  // destination's source of that kind to this source.
  void addAudioDestination(FrameDestination* dest);
  // Removes every entry equal to `dest` (not null), then clears the
  // destination's source of that kind, also when it was never added.
  void removeAudioDestination(FrameDestination* dest);
  void addVideoDestination(FrameDestination* dest);
  void removeVideoDestination(FrameDestination* dest);
  void addDataDestination(FrameDestination* dest);
  void removeDataDestination(FrameDestination* dest);

  // Take a copy on a thread that knows this source is alive.
  const std::shared_ptr<PipelineAnchor>& anchor() const { return m_anchor; }

  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

 protected:
  // Calls onFrame on every destination of the frame's class, in list order;
  // a frame of no class is dropped. No copy, no allocation.
  void deliverFrame(const Frame& frame);
  // Calls onMetaData on every audio destination, then on every video one.
  void deliverMetaData(const MetaData& metaData);
  // What the destructor does, for a derived class that must cut its
  // destinations off before its own members go (call it first in the
  // destructor): marks the anchor gone (waiting for pinned calls, feedback
  // in progress among them), clears the source pointers of every listed
  // destination, waits for the deliveries in progress and empties the
  // lists. Idempotent.
  void detachDestinations();

 private:
  friend class FrameDestination;
  enum class LinkKind : uint8_t { kAudio, kVideo, kData };
  using DestinationList = std::vector<FrameDestination*>;

  // The list of each kind and its mutex, in LinkKind order.
  static DestinationList FrameSource::*const kLists[];
  static boost::shared_mutex FrameSource::*const kListMutexes[];
  DestinationList& list(LinkKind kind) { return this->*kLists[static_cast<int>(kind)]; }
  boost::shared_mutex& listMutex(LinkKind kind) { return this->*kListMutexes[static_cast<int>(kind)]; }

  void link(LinkKind kind, FrameDestination* dest);
  // Erases every entry of `dest` from the list of `kind` (waiting for a
  // delivery in progress) and drops its record of this source.
  void unlink(LinkKind kind, FrameDestination* dest);
  void detachAll(LinkKind kind);

  // Not owned: the destinations, in insertion order, possibly repeated.
  DestinationList m_audio_dests;
  boost::shared_mutex m_audio_dests_mutex;
  DestinationList m_video_dests;
  boost::shared_mutex m_video_dests_mutex;
  DestinationList m_data_dests;
  boost::shared_mutex m_data_dests_mutex;

  // Owned, shared with whoever must reach this source from another thread.
  const std::shared_ptr<PipelineAnchor> m_anchor;

  friend struct PipelineLayout;
};

// Base of every consumer. Its destruction takes it out of the lists of every
// source that lists it.
class FrameDestination {
 public:
  FrameDestination();
  virtual ~FrameDestination();

  // A frame from a source, on the source's thread, under the delivering
  // list's shared lock. The payload is valid only during the call.
  virtual void onFrame(const Frame& frame) = 0;
  // Metadata from a source; default: none.
  virtual void onMetaData(const MetaData&) {}
  // Called by setVideoSource after the store, outside the lock; default: none.
  virtual void onVideoSourceChanged() {}

  // Store a source pointer (the previous source is not told).
  void setAudioSource(FrameSource* source);
  void unsetAudioSource();
  void setVideoSource(FrameSource* source);
  void unsetVideoSource();
  void setDataSource(FrameSource* source);
  void unsetDataSource();

  // Whether a source pointer of that kind is set.
  bool hasAudioSource();
  bool hasVideoSource();
  bool hasDataSource();

  // Take a copy on a thread that knows this destination is alive.
  const std::shared_ptr<PipelineAnchor>& anchor() const { return m_anchor; }

  FrameDestination(const FrameDestination&) = delete;
  FrameDestination& operator=(const FrameDestination&) = delete;

 protected:
  // Calls onFeedback of the audio or the video source, by msg.type, with
  // that source's anchor pinned (its destruction waits for the call).
  // Dropped when the pointer is null, the source is in its destruction or
  // the type is neither.
  void deliverFeedbackMsg(const FeedbackMsg& msg);
  // What the destructor does, for a derived class whose onFrame must not run
  // once its own members start to go (call it first in the destructor):
  // marks the anchor gone, leaves the list of every source that lists it
  // (each delivery in progress finishes first; a source in its own
  // destruction is waited for instead) and clears its source pointers.
  // Never from inside a delivery of one of its sources. Idempotent.
  void detachSources();

 private:
  friend class FrameSource;
  using LinkKind = FrameSource::LinkKind;
  // One source and kind whose list holds this destination, however often.
  struct SourceLink {
    FrameSource* source;
    std::shared_ptr<PipelineAnchor> anchor;  // the source's
    LinkKind kind;
  };

  // Called by a source under its list mutex.
  void recordLink(FrameSource* source, LinkKind kind);
  void dropLink(FrameSource* source, LinkKind kind);
  // Clears the source pointer of `kind`; with `only`, only if it names that.
  void clearSource(LinkKind kind, const FrameSource* only = nullptr);

  // The source pointer of each kind and its mutex, in LinkKind order.
  static FrameSource* FrameDestination::*const kSources[];
  static boost::shared_mutex FrameDestination::*const kSourceMutexes[];

  // Not owned: the source of each kind that set itself last.
  FrameSource* m_audio_src;
  boost::shared_mutex m_audio_src_mutex;
  FrameSource* m_video_src;
  boost::shared_mutex m_video_src_mutex;
  FrameSource* m_data_src;
  boost::shared_mutex m_data_src_mutex;

  // The sources whose lists hold this destination. Written by the sources
  // under their list mutex; m_links_changed tells a destruction waiting for a
  // dying source that the source has let go.
  std::vector<SourceLink> m_links;
  std::mutex m_links_mutex;
  std::condition_variable m_links_changed;

  // Owned, shared with whoever must reach this destination from another thread.
  const std::shared_ptr<PipelineAnchor> m_anchor;

  friend struct PipelineLayout;
};

}  // namespace quib_base

#endif  // QUIB_BASE_MEDIAFRAMEPIPELINE_H_
