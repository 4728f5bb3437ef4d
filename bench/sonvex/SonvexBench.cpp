// Ranking 100 audio inputs at 50 frames/s onto 3 outputs: CPU of the whole
// process (delivering thread and ranking thread) per second of audio. One
// iteration is one second: 50 ticks of 20 ms, each a voiced frame from every
// input, then a wait until the ranking thread has caught up. Time comes from
// a clock that moves 20 ms per tick, so the 200 ms throttle and the mute
// detection see the audio's own pace.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quib_base/selector/Sonvex.h"

namespace {

constexpr int kInputs = 100;
constexpr int kOutputs = 3;
constexpr int kTicksPerSecond = 50;

std::atomic<uint64_t> g_now{1000};
uint64_t benchNow() { return g_now.load(std::memory_order_relaxed); }

class BenchSource : public quib_base::FrameSource {
 public:
  void push(const quib_base::Frame& frame) { deliverFrame(frame); }
};

class BenchOutput : public quib_base::FrameDestination {
 public:
  void onFrame(const quib_base::Frame& frame) override { benchmark::DoNotOptimize(frame.length); }
};

class CountingVisitor : public quib_base::Sonvex::Visitor {
 public:
  void onRankChange(quib_base::Sonvex::RankList) override { ++changes; }
  std::atomic<int64_t> changes{0};
};

// Arg 0: each input speaks at a level of its own (few exchanges).
// Arg 1: levels drawn anew for every frame (exchanges on most reports).
void BM_Rank100InputsOneSecondOfAudio(benchmark::State& state) {
  const bool shuffled = state.range(0) == 1;
  CountingVisitor visitor;
  std::vector<std::unique_ptr<BenchSource>> sources;
  std::vector<std::unique_ptr<BenchOutput>> outputs;
  for (int i = 0; i < kInputs; ++i) sources.push_back(std::make_unique<BenchSource>());
  for (int i = 0; i < kOutputs; ++i) outputs.push_back(std::make_unique<BenchOutput>());
  auto sonvex = std::make_unique<quib_base::Sonvex>(&visitor, true, 200, &benchNow);
  for (auto& output : outputs) sonvex->addOutput(output.get());
  for (int i = 0; i < kInputs; ++i)
    sonvex->addInput(sources[i].get(), "stream-" + std::to_string(i), "owner-" + std::to_string(i));
  sonvex->removeInput("");  // registered before the first frame

  std::mt19937 random(7);
  std::vector<uint8_t> payload(120, 0x55);  // an Opus packet of 20 ms
  quib_base::Frame frame{};
  frame.format = quib_base::FRAME_FORMAT_OPUS;
  frame.payload = payload.data();
  frame.length = static_cast<uint32_t>(payload.size());
  frame.additionalInfo.audio.isRtpPacket = 1;
  frame.additionalInfo.audio.voice = 1;
  for (auto _ : state) {
    for (int tick = 0; tick < kTicksPerSecond; ++tick) {
      g_now += 20;
      for (int i = 0; i < kInputs; ++i) {
        frame.additionalInfo.audio.audioLevel = static_cast<uint8_t>(shuffled ? random() % 128 : (i * 127) / kInputs);
        sources[i]->push(frame);
      }
    }
    sonvex->removeInput("");  // waits for the ranking thread
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kInputs * kTicksPerSecond,
                                                  benchmark::Counter::kIsRate);
  state.counters["changes/audio-s"] =
      benchmark::Counter(static_cast<double>(visitor.changes.load()) / static_cast<double>(state.iterations()));
  sonvex.reset();
}
BENCHMARK(BM_Rank100InputsOneSecondOfAudio)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
