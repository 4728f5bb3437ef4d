// One test module's side of the cross-build test: pipeline objects made and
// driven by this module's own build of the pipeline.
#include "CrossBuildPeer.h"

#include <atomic>
#include <cstring>
#include <string>

#include "quib_base/MediaFramePipeline.h"

namespace {

using namespace quib_base;

class OwnerSource : public FrameSource {
 public:
  explicit OwnerSource(const char* ownerId) : m_ownerId(ownerId) {}
  // Detaching here, not in a base destructor, matters because m_ownerId and the onFeedback
  // override are gone once this destructor has finished.
  ~OwnerSource() override { detachDestinations(); }
  using FrameSource::deliverFrame;

  void onFeedback(const FeedbackMsg& msg) override {
    if (msg.type != AUDIO_FEEDBACK || msg.cmd != REQUEST_OWNER_ID) return;
    // The payload points straight at m_ownerId's bytes and the length leaves out the terminating
    // null, so "abc" goes out as 3 bytes.
    MetaData md{META_DATA_OWNER_ID, reinterpret_cast<uint8_t*>(&m_ownerId[0]), static_cast<uint32_t>(m_ownerId.size())};
    deliverMetaData(md);
  }

 private:
  std::string m_ownerId;
};

class AskingDestination : public FrameDestination {
 public:
  AskingDestination(const char* expectedOwnerId, bool ask) : m_expected(expectedOwnerId), m_ask(ask) {}
  ~AskingDestination() override { detachSources(); }

  void onFrame(const Frame&) override {
    m_frames.fetch_add(1, std::memory_order_relaxed);
    // The frame is counted before the request, so the answer, which arrives in onMetaData inside
    // this call, finds its own frame already in m_frames.
    if (m_ask) deliverFeedbackMsg(FeedbackMsg(AUDIO_FEEDBACK, REQUEST_OWNER_ID));
  }
  void onMetaData(const MetaData& md) override {
    // Lengths are compared first, so memcmp never reads past m_expected: "ab" against "abc" fails
    // on 2 != 3.
    if (md.type == META_DATA_OWNER_ID && md.length == m_expected.size() &&
        std::memcmp(md.payload, m_expected.data(), md.length) == 0) {
      m_ownerIds.fetch_add(1, std::memory_order_relaxed);
    }
  }
  uint64_t frames() const { return m_frames.load(); }
  uint64_t ownerIds() const { return m_ownerIds.load(); }

 private:
  const std::string m_expected;
  const bool m_ask;
  std::atomic<uint64_t> m_frames{0};
  std::atomic<uint64_t> m_ownerIds{0};
};

FrameSource* createOwnerSource(const char* ownerId) { return new OwnerSource(ownerId); }
void destroySource(FrameSource* source) { delete source; }
void deliverAudio(FrameSource* source, int count) {
  Frame frame{};
  frame.format = FRAME_FORMAT_OPUS;
  // The cast is unchecked, so the source must come from this module's createOwnerSource.
  for (int i = 0; i < count; ++i) static_cast<OwnerSource*>(source)->deliverFrame(frame);
}
// Linking uses the base classes alone, so here `dest` may come from the other module.
void addAudio(FrameSource* source, FrameDestination* dest) { source->addAudioDestination(dest); }
void removeAudio(FrameSource* source, FrameDestination* dest) { source->removeAudioDestination(dest); }

FrameDestination* createDestination(const char* expected, bool ask) { return new AskingDestination(expected, ask); }
void destroyDestination(FrameDestination* dest) { delete dest; }
uint64_t framesReceived(FrameDestination* dest) { return static_cast<AskingDestination*>(dest)->frames(); }
uint64_t ownerIdsReceived(FrameDestination* dest) { return static_cast<AskingDestination*>(dest)->ownerIds(); }
bool hasAudioSource(FrameDestination* dest) { return dest->hasAudioSource(); }

// Entries are matched to the struct's fields by position; swapping addAudio and removeAudio would
// still compile, as their signatures are the same.
const CrossBuildPeerApi kApi = {
    createOwnerSource, destroySource,      deliverAudio,   addAudio,         removeAudio,
    createDestination, destroyDestination, framesReceived, ownerIdsReceived, hasAudioSource,
};

}  // namespace

// The table is static data of this module, so the caller must not free it or use it after
// unloading the module.
extern "C" const CrossBuildPeerApi* crossBuildPeer() { return &kApi; }
