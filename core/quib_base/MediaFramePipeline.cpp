#include "quib_base/MediaFramePipeline.h"

#include <algorithm>
#include <cstddef>

#include <boost/thread/locks.hpp>

#include "quib_base/SharedListLock.h"

namespace quib_base {

// Layout shared by every build of this file (x86-64, Boost 1.74 on pthreads):
// a field added, removed or reordered, or another lock type, breaks the
// objects that one add-on hands to the other.
struct PipelineLayout {
  static_assert(sizeof(boost::shared_mutex) == 312, "lock type shared between builds");
  static_assert(sizeof(std::vector<FrameDestination*>) == 24, "list type shared between builds");

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(FrameSource, m_audio_dests) == 8 && offsetof(FrameSource, m_audio_dests_mutex) == 32 &&
                    offsetof(FrameSource, m_video_dests) == 344 && offsetof(FrameSource, m_video_dests_mutex) == 368 &&
                    offsetof(FrameSource, m_data_dests) == 680 && offsetof(FrameSource, m_data_dests_mutex) == 704 &&
                    sizeof(FrameSource) == 1016,
                "FrameSource layout");
  static_assert(offsetof(FrameDestination, m_audio_src) == 8 && offsetof(FrameDestination, m_audio_src_mutex) == 16 &&
                    offsetof(FrameDestination, m_video_src) == 328 &&
                    offsetof(FrameDestination, m_video_src_mutex) == 336 &&
                    offsetof(FrameDestination, m_data_src) == 648 && offsetof(FrameDestination, m_data_src_mutex) == 656 &&
                    sizeof(FrameDestination) == 968,
                "FrameDestination layout");
#pragma GCC diagnostic pop
};

namespace {

using DestinationList = std::vector<FrameDestination*>;

void appendDestination(DestinationList& list, boost::shared_mutex& mutex, FrameDestination* dest) {
  boost::unique_lock<boost::shared_mutex> lock(mutex);
  list.push_back(dest);
}

void eraseDestination(DestinationList& list, boost::shared_mutex& mutex, FrameDestination* dest) {
  boost::unique_lock<boost::shared_mutex> lock(mutex);
  list.erase(std::remove(list.begin(), list.end(), dest), list.end());
}

// Source destruction: clear every listed destination's pointer while
// deliveries through the list may still run (upgrade admits shared holders),
// then wait for them to end and empty the list.
void detachAll(DestinationList& list, boost::shared_mutex& mutex, void (FrameDestination::*unset)()) {
  boost::upgrade_lock<boost::shared_mutex> upgrade(mutex);
  for (FrameDestination* dest : list) (dest->*unset)();
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(upgrade);
  list.clear();
}

void storeSource(FrameSource*& field, boost::shared_mutex& mutex, FrameSource* source) {
  boost::unique_lock<boost::shared_mutex> lock(mutex);
  field = source;
}

void forwardFeedback(FrameSource* const& field, boost::shared_mutex& mutex, const FeedbackMsg& msg) {
  SharedListLock lock(mutex);
  if (field) field->onFeedback(msg);
}

bool isSet(FrameSource* const& field, boost::shared_mutex& mutex) {
  SharedListLock lock(mutex);
  return field != nullptr;
}

}  // namespace

// ---- FrameSource ----

FrameSource::FrameSource() = default;

FrameSource::~FrameSource() { detachDestinations(); }

void FrameSource::detachDestinations() {
  detachAll(m_audio_dests, m_audio_dests_mutex, &FrameDestination::unsetAudioSource);
  detachAll(m_video_dests, m_video_dests_mutex, &FrameDestination::unsetVideoSource);
}

void FrameSource::addAudioDestination(FrameDestination* dest) {
  appendDestination(m_audio_dests, m_audio_dests_mutex, dest);
  dest->setAudioSource(this);
}

void FrameSource::removeAudioDestination(FrameDestination* dest) {
  eraseDestination(m_audio_dests, m_audio_dests_mutex, dest);
  dest->unsetAudioSource();
}

void FrameSource::addVideoDestination(FrameDestination* dest) {
  appendDestination(m_video_dests, m_video_dests_mutex, dest);
  dest->setVideoSource(this);
}

void FrameSource::removeVideoDestination(FrameDestination* dest) {
  eraseDestination(m_video_dests, m_video_dests_mutex, dest);
  dest->unsetVideoSource();
}

void FrameSource::addDataDestination(FrameDestination* dest) {
  appendDestination(m_data_dests, m_data_dests_mutex, dest);
  dest->setDataSource(this);
}

void FrameSource::removeDataDestination(FrameDestination* dest) {
  eraseDestination(m_data_dests, m_data_dests_mutex, dest);
  dest->unsetDataSource();
}

void FrameSource::deliverFrame(const Frame& frame) {
  DestinationList* list;
  boost::shared_mutex* mutex;
  if (isAudioFrame(frame)) {
    list = &m_audio_dests;
    mutex = &m_audio_dests_mutex;
  } else if (isVideoFrame(frame)) {
    list = &m_video_dests;
    mutex = &m_video_dests_mutex;
  } else if (isDataFrame(frame)) {
    list = &m_data_dests;
    mutex = &m_data_dests_mutex;
  } else {
    return;
  }
  SharedListLock lock(*mutex);
  // The list cannot change during the walk: a change needs the exclusive lock.
  for (FrameDestination* dest : *list) dest->onFrame(frame);
}

void FrameSource::deliverMetaData(const MetaData& metaData) {
  {
    SharedListLock lock(m_audio_dests_mutex);
    for (FrameDestination* dest : m_audio_dests) dest->onMetaData(metaData);
  }
  SharedListLock lock(m_video_dests_mutex);
  for (FrameDestination* dest : m_video_dests) dest->onMetaData(metaData);
}

// ---- FrameDestination ----

FrameDestination::FrameDestination() : m_audio_src(nullptr), m_video_src(nullptr), m_data_src(nullptr) {}

FrameDestination::~FrameDestination() = default;

void FrameDestination::setAudioSource(FrameSource* source) { storeSource(m_audio_src, m_audio_src_mutex, source); }

void FrameDestination::unsetAudioSource() { storeSource(m_audio_src, m_audio_src_mutex, nullptr); }

void FrameDestination::setVideoSource(FrameSource* source) {
  storeSource(m_video_src, m_video_src_mutex, source);
  onVideoSourceChanged();
}

void FrameDestination::unsetVideoSource() { storeSource(m_video_src, m_video_src_mutex, nullptr); }

void FrameDestination::setDataSource(FrameSource* source) { storeSource(m_data_src, m_data_src_mutex, source); }

void FrameDestination::unsetDataSource() { storeSource(m_data_src, m_data_src_mutex, nullptr); }

bool FrameDestination::hasAudioSource() { return isSet(m_audio_src, m_audio_src_mutex); }

bool FrameDestination::hasVideoSource() { return isSet(m_video_src, m_video_src_mutex); }

bool FrameDestination::hasDataSource() { return isSet(m_data_src, m_data_src_mutex); }

void FrameDestination::deliverFeedbackMsg(const FeedbackMsg& msg) {
  switch (msg.type) {
    case AUDIO_FEEDBACK:
      forwardFeedback(m_audio_src, m_audio_src_mutex, msg);
      break;
    case VIDEO_FEEDBACK:
      forwardFeedback(m_video_src, m_video_src_mutex, msg);
      break;
    default:
      break;  // no such kind: dropped
  }
}

}  // namespace quib_base
