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
// Locks: each destination list of a source and each source pointer of a
// destination has its own boost::shared_mutex, shared while delivering and
// exclusive while changing. Lock order: a source's list mutex before a
// destination's source-pointer mutex (source destructor); a destination's
// source-pointer mutex before whatever the source's onFeedback takes. A
// callback (onFrame, onMetaData, onFeedback) must not add or remove on the
// list that is calling it, nor set or unset the pointer that is calling it.
// It may re-enter its source's delivery on the same list (SharedListLock).
#ifndef QUIB_BASE_MEDIAFRAMEPIPELINE_H_
#define QUIB_BASE_MEDIAFRAMEPIPELINE_H_

#include <vector>

#include <boost/thread/shared_mutex.hpp>

#include "quib_base/MediaFrameTypes.h"

namespace quib_base {

class FrameDestination;

// Base of every producer. Links are non-owning in both directions: the owner
// of a destination removes it from every source that added it before
// destroying it. A source may be destroyed while linked: its destructor clears
// the audio and video source pointers of its destinations.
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

  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

 protected:
  // Calls onFrame on every destination of the frame's class, in list order;
  // a frame of no class is dropped. No copy, no allocation.
  void deliverFrame(const Frame& frame);
  // Calls onMetaData on every audio destination, then on every video one.
  void deliverMetaData(const MetaData& metaData);
  // What the destructor does, for a derived class that must cut its
  // destinations off before its own members go: clears the audio and video
  // source pointers of every listed destination (waiting for feedback in
  // progress through them) and empties both lists.
  void detachDestinations();

 private:
  using DestinationList = std::vector<FrameDestination*>;

  // Not owned: the destinations, in insertion order, possibly repeated.
  DestinationList m_audio_dests;
  boost::shared_mutex m_audio_dests_mutex;
  DestinationList m_video_dests;
  boost::shared_mutex m_video_dests_mutex;
  DestinationList m_data_dests;
  boost::shared_mutex m_data_dests_mutex;

  friend struct PipelineLayout;
};

// Base of every consumer. Its destructor does not leave its sources' lists.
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

  FrameDestination(const FrameDestination&) = delete;
  FrameDestination& operator=(const FrameDestination&) = delete;

 protected:
  // Calls onFeedback of the audio or the video source, by msg.type, while
  // holding that source pointer's shared lock. Dropped when the pointer is
  // null or the type is neither.
  void deliverFeedbackMsg(const FeedbackMsg& msg);

 private:
  // Not owned: the source of each kind that set itself last.
  FrameSource* m_audio_src;
  boost::shared_mutex m_audio_src_mutex;
  FrameSource* m_video_src;
  boost::shared_mutex m_video_src_mutex;
  FrameSource* m_data_src;
  boost::shared_mutex m_data_src_mutex;

  friend struct PipelineLayout;
};

}  // namespace quib_base

#endif  // QUIB_BASE_MEDIAFRAMEPIPELINE_H_
