// The pipeline under concurrent use: deliveries while links change, nested
// re-entry of a source's delivery while a link change waits, and a source
// destroyed while deliveries are running. Each test runs under a watchdog.
// test-labels: tsan
#include "quib_base/MediaFramePipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "PipelineTestSupport.h"

namespace quib_base {
namespace {

using test::eventually;
using test::Gate;
using test::makeFrame;
using test::Watchdog;

class PublicSource : public FrameSource {
 public:
  using FrameSource::deliverFrame;
  using FrameSource::deliverMetaData;
};

class CountingDestination : public FrameDestination {
 public:
  void onFrame(const Frame&) override { m_frames.fetch_add(1, std::memory_order_relaxed); }
  uint64_t frames() const { return m_frames.load(); }

 private:
  std::atomic<uint64_t> m_frames{0};
};

constexpr int kDeliveryThreads = 8;
constexpr int kFramesPerThread = 4000;

TEST(FramePipelineConcurrencyTest, DeliveriesWhileAnotherThreadAddsAndRemoves) {
  Watchdog watchdog(std::chrono::seconds(120), "DeliveriesWhileAnotherThreadAddsAndRemoves");
  PublicSource source;
  CountingDestination audioStable, videoStable, churn;
  source.addAudioDestination(&audioStable);
  source.addVideoDestination(&videoStable);

  std::atomic<int> running{kDeliveryThreads};
  std::vector<std::thread> deliverers;
  for (int t = 0; t < kDeliveryThreads; ++t) {
    deliverers.emplace_back([&, t] {
      const Frame frame = makeFrame(t % 2 ? FRAME_FORMAT_VP8 : FRAME_FORMAT_OPUS);
      for (int i = 0; i < kFramesPerThread; ++i) source.deliverFrame(frame);
      running.fetch_sub(1);
    });
  }
  int changes = 0;
  while (running.load() > 0 || changes < 100) {
    source.addAudioDestination(&churn);
    source.addVideoDestination(&churn);
    source.addAudioDestination(&churn);
    source.removeAudioDestination(&churn);
    source.removeVideoDestination(&churn);
    ++changes;
  }
  for (auto& t : deliverers) t.join();

  const uint64_t perKind = uint64_t(kDeliveryThreads / 2) * kFramesPerThread;
  EXPECT_EQ(audioStable.frames(), perKind);
  EXPECT_EQ(videoStable.frames(), perKind);
  EXPECT_LE(churn.frames(), 3 * perKind);
  EXPECT_FALSE(churn.hasAudioSource());
  EXPECT_FALSE(churn.hasVideoSource());
  source.removeAudioDestination(&audioStable);
  source.removeVideoDestination(&videoStable);
}

// The owner-id exchange: a destination asks its audio source for the owner
// id from inside onFrame, and the source answers with metadata through the
// same audio list, nested inside the frame delivery.
class OwnerIdSource : public FrameSource {
 public:
  using FrameSource::deliverFrame;
  void onFeedback(const FeedbackMsg& msg) override {
    if (msg.type != AUDIO_FEEDBACK || msg.cmd != REQUEST_OWNER_ID) return;
    static uint8_t owner[] = {'o', 'w', 'n', 'e', 'r', '-', '1'};
    deliverMetaData(MetaData{META_DATA_OWNER_ID, owner, sizeof(owner)});
  }
};

class OwnerIdDestination : public FrameDestination {
 public:
  void onFrame(const Frame&) override {
    m_frames.fetch_add(1, std::memory_order_relaxed);
    deliverFeedbackMsg(FeedbackMsg(AUDIO_FEEDBACK, REQUEST_OWNER_ID));
  }
  void onMetaData(const MetaData& md) override {
    if (md.type == META_DATA_OWNER_ID && md.length == 7 && std::memcmp(md.payload, "owner-1", 7) == 0) {
      m_ownerIds.fetch_add(1, std::memory_order_relaxed);
    }
  }
  uint64_t frames() const { return m_frames.load(); }
  uint64_t ownerIds() const { return m_ownerIds.load(); }

 private:
  std::atomic<uint64_t> m_frames{0};
  std::atomic<uint64_t> m_ownerIds{0};
};

// With the literal locks this deadlocks: the nested shared request waits
// behind the pending add/remove, which waits for the outer delivery.
TEST(FramePipelineConcurrencyTest, NestedMetaDataWhileALinkChangeWaits) {
  Watchdog watchdog(std::chrono::seconds(120), "NestedMetaDataWhileALinkChangeWaits");
  OwnerIdSource source;
  OwnerIdDestination dest;
  CountingDestination churn;
  source.addAudioDestination(&dest);

  constexpr int kThreads = 4;
  constexpr int kFrames = 3000;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> deliverers;
  for (int t = 0; t < kThreads; ++t) {
    deliverers.emplace_back([&] {
      const Frame frame = makeFrame(FRAME_FORMAT_OPUS);
      for (int i = 0; i < kFrames; ++i) source.deliverFrame(frame);
      running.fetch_sub(1);
    });
  }
  while (running.load() > 0) {
    source.addAudioDestination(&churn);
    source.removeAudioDestination(&churn);
  }
  for (auto& t : deliverers) t.join();

  EXPECT_EQ(dest.frames(), uint64_t(kThreads) * kFrames);
  EXPECT_EQ(dest.ownerIds(), dest.frames()) << "every request answered, in the same delivery";
  source.removeAudioDestination(&dest);
}

// Holds each delivery inside onFrame until the gate opens.
class BlockingDestination : public FrameDestination {
 public:
  explicit BlockingDestination(Gate* gate) : m_gate(gate) {}
  void onFrame(const Frame&) override {
    m_entered.fetch_add(1);
    m_gate->wait();
  }
  int entered() const { return m_entered.load(); }

 private:
  Gate* const m_gate;  // not owned
  std::atomic<int> m_entered{0};
};

// The destructor clears its destinations' pointers while deliveries through
// the list still run, then waits for them to end before the lists go.
TEST(FramePipelineConcurrencyTest, SourceDestroyedWhileDeliveriesRun) {
  Watchdog watchdog(std::chrono::seconds(120), "SourceDestroyedWhileDeliveriesRun");
  Gate gate;
  BlockingDestination audio(&gate), video(&gate);
  CountingDestination audioIdle;
  auto source = std::make_unique<PublicSource>();
  source->addAudioDestination(&audio);
  source->addAudioDestination(&audioIdle);
  source->addVideoDestination(&video);

  constexpr int kPerKind = 3;
  std::vector<std::thread> deliveries;
  for (int i = 0; i < kPerKind; ++i) {
    deliveries.emplace_back([&] { source->deliverFrame(makeFrame(FRAME_FORMAT_PCMU)); });
    deliveries.emplace_back([&] { source->deliverFrame(makeFrame(FRAME_FORMAT_H264)); });
  }
  ASSERT_TRUE(eventually([&] { return audio.entered() == kPerKind && video.entered() == kPerKind; }));

  std::atomic<bool> destroyed{false};
  PublicSource* raw = source.release();
  std::thread destroyer([&] {
    delete raw;
    destroyed = true;
  });

  // Upgrade mode admits the running deliveries: the audio pointers are
  // cleared while they are still inside onFrame, and destruction waits.
  EXPECT_TRUE(eventually([&] { return !audio.hasAudioSource() && !audioIdle.hasAudioSource(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load());
  EXPECT_TRUE(video.hasVideoSource());

  gate.open();
  for (auto& t : deliveries) t.join();
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_FALSE(video.hasVideoSource());
  EXPECT_EQ(audioIdle.frames(), uint64_t(kPerKind));
}

}  // namespace
}  // namespace quib_base
