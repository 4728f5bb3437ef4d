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
                    offsetof(FrameSource, m_anchor) == 1016 && sizeof(FrameSource) == 1032,
                "FrameSource layout");
  static_assert(offsetof(FrameDestination, m_audio_src) == 8 && offsetof(FrameDestination, m_audio_src_mutex) == 16 &&
                    offsetof(FrameDestination, m_video_src) == 328 &&
                    offsetof(FrameDestination, m_video_src_mutex) == 336 &&
                    offsetof(FrameDestination, m_data_src) == 648 &&
                    offsetof(FrameDestination, m_data_src_mutex) == 656 && offsetof(FrameDestination, m_links) == 968 &&
                    offsetof(FrameDestination, m_links_mutex) == 992 &&
                    offsetof(FrameDestination, m_links_changed) == 1032 &&
                    offsetof(FrameDestination, m_anchor) == 1080 && sizeof(FrameDestination) == 1096,
                "FrameDestination layout");
#pragma GCC diagnostic pop
};

namespace {

void storeSource(FrameSource*& field, boost::shared_mutex& mutex, FrameSource* source) {
  boost::unique_lock<boost::shared_mutex> lock(mutex);
  field = source;
}

// The pointer is read under its lock, which is released before the call: a
// source answering from inside onFeedback takes its own list, and a
// delivery through that list may be waiting for this pointer's lock behind
// a link change. The pin keeps the source alive instead.
void forwardFeedback(FrameSource* const& field, boost::shared_mutex& mutex, const FeedbackMsg& msg) {
  FrameSource* source;
  std::shared_ptr<PipelineAnchor> anchor;
  {
    boost::shared_lock<boost::shared_mutex> lock(mutex);
    source = field;
    if (source == nullptr) return;
    anchor = source->anchor();  // alive: its destruction clears this pointer under the lock first
  }
  PipelineAnchor::Pin pin(*anchor);
  if (pin.alive()) source->onFeedback(msg);
}

bool isSet(FrameSource* const& field, boost::shared_mutex& mutex) {
  SharedListLock lock(mutex);
  return field != nullptr;
}

}  // namespace

// ---- PipelineAnchor ----

void PipelineAnchor::close() {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  m_alive = false;
}

// ---- FrameSource ----

FrameSource::FrameSource() : m_anchor(std::make_shared<PipelineAnchor>()) {}

FrameSource::~FrameSource() { detachDestinations(); }

FrameSource::DestinationList FrameSource::*const FrameSource::kLists[] = {
    &FrameSource::m_audio_dests, &FrameSource::m_video_dests, &FrameSource::m_data_dests};
boost::shared_mutex FrameSource::*const FrameSource::kListMutexes[] = {
    &FrameSource::m_audio_dests_mutex, &FrameSource::m_video_dests_mutex, &FrameSource::m_data_dests_mutex};

void FrameSource::link(LinkKind kind, FrameDestination* dest) {
  boost::unique_lock<boost::shared_mutex> lock(listMutex(kind));
  list(kind).push_back(dest);
  dest->recordLink(this, kind);
}

void FrameSource::unlink(LinkKind kind, FrameDestination* dest) {
  boost::unique_lock<boost::shared_mutex> lock(listMutex(kind));
  DestinationList& dests = list(kind);
  dests.erase(std::remove(dests.begin(), dests.end(), dest), dests.end());
  dest->dropLink(this, kind);
}

void FrameSource::detachDestinations() {
  m_anchor->close();  // no pinned caller is inside now, and none comes
  detachAll(LinkKind::kAudio);
  detachAll(LinkKind::kVideo);
  detachAll(LinkKind::kData);
}

// One list at the source's destruction: the destinations' pointers are
// cleared while deliveries through the list may still run (upgrade admits
// shared holders), then the deliveries are waited for, then each destination
// hears once that this source has let go. A destination that waits for that
// in its own destruction may go (and be freed) right after, so nothing of it
// is touched once it has heard.
void FrameSource::detachAll(LinkKind kind) {
  boost::upgrade_lock<boost::shared_mutex> upgrade(listMutex(kind));
  DestinationList& dests = list(kind);
  for (FrameDestination* dest : dests) dest->clearSource(kind);
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(upgrade);
  DestinationList gone;
  gone.swap(dests);
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (FrameDestination* dest : gone) dest->dropLink(this, kind);
}

void FrameSource::addAudioDestination(FrameDestination* dest) {
  link(LinkKind::kAudio, dest);
  dest->setAudioSource(this);
}

void FrameSource::removeAudioDestination(FrameDestination* dest) {
  unlink(LinkKind::kAudio, dest);
  dest->unsetAudioSource();
}

void FrameSource::addVideoDestination(FrameDestination* dest) {
  link(LinkKind::kVideo, dest);
  dest->setVideoSource(this);
}

void FrameSource::removeVideoDestination(FrameDestination* dest) {
  unlink(LinkKind::kVideo, dest);
  dest->unsetVideoSource();
}

void FrameSource::addDataDestination(FrameDestination* dest) {
  link(LinkKind::kData, dest);
  dest->setDataSource(this);
}

void FrameSource::removeDataDestination(FrameDestination* dest) {
  unlink(LinkKind::kData, dest);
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

FrameDestination::FrameDestination()
    : m_audio_src(nullptr), m_video_src(nullptr), m_data_src(nullptr), m_anchor(std::make_shared<PipelineAnchor>()) {}

FrameDestination::~FrameDestination() { detachSources(); }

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

FrameSource* FrameDestination::*const FrameDestination::kSources[] = {
    &FrameDestination::m_audio_src, &FrameDestination::m_video_src, &FrameDestination::m_data_src};
boost::shared_mutex FrameDestination::*const FrameDestination::kSourceMutexes[] = {
    &FrameDestination::m_audio_src_mutex, &FrameDestination::m_video_src_mutex, &FrameDestination::m_data_src_mutex};

void FrameDestination::clearSource(LinkKind kind, const FrameSource* only) {
  const int index = static_cast<int>(kind);
  boost::unique_lock<boost::shared_mutex> lock(this->*kSourceMutexes[index]);
  FrameSource*& source = this->*kSources[index];
  if (only == nullptr || source == only) source = nullptr;
}

void FrameDestination::recordLink(FrameSource* source, LinkKind kind) {
  std::lock_guard<std::mutex> lock(m_links_mutex);
  for (const SourceLink& link : m_links) {
    if (link.source == source && link.kind == kind) return;
  }
  m_links.push_back({source, source->m_anchor, kind});
}

void FrameDestination::dropLink(FrameSource* source, LinkKind kind) {
  std::lock_guard<std::mutex> lock(m_links_mutex);
  m_links.erase(std::remove_if(m_links.begin(), m_links.end(),
                               [&](const SourceLink& link) { return link.source == source && link.kind == kind; }),
                m_links.end());
  // Notified under the lock: a destruction waiting for this can only go on
  // (and free the mutex) once the source has released it.
  m_links_changed.notify_all();
}

void FrameDestination::detachSources() {
  m_anchor->close();  // no pinned caller is inside now, and none comes
  std::unique_lock<std::mutex> lock(m_links_mutex);
  while (!m_links.empty()) {
    const SourceLink link = m_links.back();
    lock.unlock();
    bool left = false;
    {
      PipelineAnchor::Pin pin(*link.anchor);
      // Alive: the source's destruction cannot begin before the pin goes.
      if (pin.alive()) {
        // The pointer first, so no feedback reaches the source once it may go.
        clearSource(link.kind, link.source);
        link.source->unlink(link.kind, this);  // waits for a delivery in progress
        left = true;
      }
    }
    lock.lock();
    if (!left) {
      // The source is in its destruction: it clears the pointer and drops
      // this record once its deliveries have ended.
      m_links_changed.wait(lock, [&] {
        return std::none_of(m_links.begin(), m_links.end(), [&](const SourceLink& other) {
          return other.source == link.source && other.kind == link.kind;
        });
      });
    }
  }
}

}  // namespace quib_base
