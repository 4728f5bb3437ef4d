// The pipeline under concurrent use: deliveries while links change, nested
// re-entry of a source's delivery while a link change waits, a source or a
// destination destroyed while deliveries are running, and both ends of links
// destroyed at once. Each test runs under a watchdog.
// test-labels: tsan
#include "quib_base/MediaFramePipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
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
// same audio list, nested inside the frame delivery. Each ends its links
// first in its destructor, as the system's classes do.
class OwnerIdSource : public FrameSource {
 public:
  ~OwnerIdSource() override { detachDestinations(); }
  using FrameSource::deliverFrame;
  void onFeedback(const FeedbackMsg& msg) override {
    if (msg.type != AUDIO_FEEDBACK || msg.cmd != REQUEST_OWNER_ID) return;
    static uint8_t owner[] = {'o', 'w', 'n', 'e', 'r', '-', '1'};
    deliverMetaData(MetaData{META_DATA_OWNER_ID, owner, sizeof(owner)});
  }
};

class OwnerIdDestination : public FrameDestination {
 public:
  ~OwnerIdDestination() override { detachSources(); }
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
  ~BlockingDestination() override { detachSources(); }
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

// A destination destroyed while a delivery is inside its onFrame: the
// destruction waits for that delivery, and the source no longer lists it.
TEST(FramePipelineConcurrencyTest, DestinationDestroyedWhileADeliveryRunsWaitsForIt) {
  Watchdog watchdog(std::chrono::seconds(120), "DestinationDestroyedWhileADeliveryRunsWaitsForIt");
  Gate gate;
  PublicSource source;
  CountingDestination stays;
  auto* blocked = new BlockingDestination(&gate);
  source.addAudioDestination(blocked);
  source.addAudioDestination(&stays);
  std::thread delivery([&] { source.deliverFrame(makeFrame(FRAME_FORMAT_OPUS)); });
  ASSERT_TRUE(eventually([&] { return blocked->entered() == 1; }));

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    delete blocked;
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load()) << "freed while its onFrame ran";
  gate.open();
  delivery.join();
  destroyer.join();
  source.deliverFrame(makeFrame(FRAME_FORMAT_OPUS));
  EXPECT_EQ(stays.frames(), 2u);
}

// Links that end from both sides at once, while frames flow through them
// with the owner-id exchange nested in each delivery: every round links two
// sources to two destinations (audio and video), each source's thread
// delivers and then destroys its source, and two more threads destroy the
// destinations at random moments. Nothing may hang (watchdog) or race
// (TSan), and no freed end may be reached (ASan).
TEST(FramePipelineConcurrencyTest, BothEndsOfLinksDestroyedAtOnce) {
  Watchdog watchdog(std::chrono::seconds(120), "BothEndsOfLinksDestroyedAtOnce");
  std::mt19937 random(20240607);
  for (int round = 0; round < 200; ++round) {
    std::unique_ptr<OwnerIdSource> sources[2] = {std::make_unique<OwnerIdSource>(), std::make_unique<OwnerIdSource>()};
    std::unique_ptr<OwnerIdDestination> dests[2] = {std::make_unique<OwnerIdDestination>(),
                                                    std::make_unique<OwnerIdDestination>()};
    for (auto& source : sources) {
      for (auto& dest : dests) {
        source->addAudioDestination(dest.get());
        source->addVideoDestination(dest.get());
        source->addAudioDestination(dest.get());
      }
    }
    const int frames[2] = {static_cast<int>(random() % 40), static_cast<int>(random() % 40)};
    const int waits[2] = {static_cast<int>(random() % 300), static_cast<int>(random() % 300)};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        for (int n = 0; n < frames[i]; ++n) {
          sources[i]->deliverFrame(makeFrame(n % 2 ? FRAME_FORMAT_VP8 : FRAME_FORMAT_OPUS));
        }
        sources[i].reset();
      });
      threads.emplace_back([&, i] {
        std::this_thread::sleep_for(std::chrono::microseconds(waits[i]));
        dests[i].reset();
      });
    }
    for (auto& thread : threads) thread.join();
  }
}

}  // namespace
}  // namespace quib_base
