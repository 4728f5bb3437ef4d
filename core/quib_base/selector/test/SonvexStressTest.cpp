// test-labels: tsan
//
// Inputs on their own threads at 50 frames/s with levels that make them
// exchange outputs about every 20 ms, outputs asking for the owner id every
// 10 ms (from a feedback thread and from inside frame deliveries), an input
// removed and added again, and a source and an output that come and go
// while registered (destroyed in every order against their removal), all at
// once: nothing may hang or race.
// Runs 30 s under TSan and 5 s otherwise; SONVEX_STRESS_SECONDS overrides.
#include "quib_base/selector/Sonvex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Watchdog.h"

namespace {

using namespace std::chrono_literals;
using quib_base::Sonvex;

#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultSeconds = 30;
#else
constexpr int kDefaultSeconds = 5;
#endif

int stressSeconds() {
  const char* text = std::getenv("SONVEX_STRESS_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : kDefaultSeconds;
}

class StressSource : public quib_base::FrameSource {
 public:
  ~StressSource() override { detachDestinations(); }
  void push(const quib_base::Frame& frame) { deliverFrame(frame); }
};

// Counts what arrives and asks for the owner id on every fifth frame, from
// inside the delivery, as an audio packetizer does.
class StressOutput : public quib_base::FrameDestination {
 public:
  ~StressOutput() override { detachSources(); }
  void onFrame(const quib_base::Frame&) override {
    if (++m_frames % 5 == 0) requestOwner();
  }
  void onMetaData(const quib_base::MetaData&) override { ++m_ownerIds; }
  void requestOwner() {
    deliverFeedbackMsg(quib_base::FeedbackMsg(quib_base::AUDIO_FEEDBACK, quib_base::REQUEST_OWNER_ID));
  }

  std::atomic<int> m_frames{0};
  std::atomic<int> m_ownerIds{0};
};

class CountingVisitor : public Sonvex::Visitor {
 public:
  void onRankChange(Sonvex::RankList) override { ++m_changes; }
  std::atomic<int> m_changes{0};
};

TEST(SonvexStressTest, ExchangesOwnerRequestsAndRemovalsUnderLoad) {
  const int seconds = stressSeconds();
  ferux_test::Watchdog watchdog(std::chrono::seconds(seconds + 60));
  constexpr int kInputs = 6;
  constexpr int kOutputs = 3;

  CountingVisitor visitor;
  std::vector<std::unique_ptr<StressSource>> sources;
  std::vector<std::unique_ptr<StressOutput>> outputs;
  for (int i = 0; i < kInputs; ++i) sources.push_back(std::make_unique<StressSource>());
  for (int i = 0; i < kOutputs; ++i) outputs.push_back(std::make_unique<StressOutput>());
  auto sonvex = std::make_unique<Sonvex>(&visitor, true, 20);
  for (auto& output : outputs) sonvex->addOutput(output.get());
  for (int i = 0; i < kInputs; ++i)
    sonvex->addInput(sources[i].get(), "s" + std::to_string(i), "o" + std::to_string(i));

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kInputs; ++i) {
    threads.emplace_back([&, i] {
      quib_base::Frame frame{};
      frame.format = quib_base::FRAME_FORMAT_OPUS;
      frame.additionalInfo.audio.voice = 1;
      for (unsigned n = 0; !stop; ++n) {
        // Each input is loud in its own phase: the loudest set moves on
        // every frame period. Some frames carry no voice.
        frame.additionalInfo.audio.audioLevel = static_cast<uint8_t>(((n + static_cast<unsigned>(i)) % kInputs) * 20);
        frame.additionalInfo.audio.voice = (n % 7 != 0) ? 1 : 0;
        sources[i]->push(frame);
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  threads.emplace_back([&] {  // owner-id requests every 10 ms
    while (!stop) {
      for (auto& output : outputs) output->requestOwner();
      std::this_thread::sleep_for(10ms);
    }
  });
  threads.emplace_back([&] {  // one input leaves and comes back
    while (!stop) {
      std::this_thread::sleep_for(50ms);
      if (sonvex->removeInput("s0")) sonvex->addInput(sources[0].get(), "s0", "o0");
    }
  });
  threads.emplace_back([&] {  // a source and an output come and go
    quib_base::Frame frame{};
    frame.format = quib_base::FRAME_FORMAT_OPUS;
    frame.additionalInfo.audio.voice = 1;
    for (int round = 0; !stop; ++round) {
      auto source = std::make_unique<StressSource>();
      auto output = std::make_unique<StressOutput>();
      const std::string id = "churn" + std::to_string(round);
      sonvex->addOutput(output.get());
      sonvex->addInput(source.get(), id, id);
      for (int n = 0; n < 5; ++n) {
        source->push(frame);  // loudest: takes an output
        std::this_thread::sleep_for(10ms);
      }
      switch (round % 3) {
        case 0:
          source.reset();
          output.reset();
          sonvex->removeInput(id);
          break;
        case 1:
          output.reset();
          sonvex->removeInput(id);
          source.reset();
          break;
        default:
          sonvex->removeInput(id);
          source.reset();
          output.reset();
          break;
      }
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& thread : threads) thread.join();
  sonvex.reset();

  EXPECT_GT(visitor.m_changes.load(), seconds * 10);
  for (auto& output : outputs) {
    EXPECT_GT(output->m_frames.load(), 0);
    EXPECT_GT(output->m_ownerIds.load(), 0);
    EXPECT_FALSE(output->hasAudioSource());
  }
}

}  // namespace
