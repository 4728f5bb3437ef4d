// One frame delivered through a source to 1, 10 and 100 destinations. The
// "per_destination" counter is the time of one onFrame dispatch, lock and
// list walk included.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "quib_base/MediaFramePipeline.h"

namespace {

using namespace quib_base;

// Makes deliverFrame publicly callable, so the benchmark can drive the source directly.
class BenchSource : public FrameSource {
 public:
  using FrameSource::deliverFrame;
};

class BenchDestination : public FrameDestination {
 public:
  // Reading the length into a running sum that the optimizer must keep gives each dispatch a
  // small, real effect.
  void onFrame(const Frame& frame) override { benchmark::DoNotOptimize(m_bytes += frame.length); }

 private:
  uint64_t m_bytes = 0;
};

// Opus goes through the audio list and any other format through the video list; adding and
// removing must make the same choice.
void deliverToDestinations(benchmark::State& state, FrameFormat format) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<BenchDestination>> dests;
  // Declared after dests, so the source is destroyed before the destinations it was given pointers
  // to.
  BenchSource source;
  for (int i = 0; i < count; ++i) {
    dests.push_back(std::make_unique<BenchDestination>());
    if (format == FRAME_FORMAT_OPUS) {
      source.addAudioDestination(dests.back().get());
    } else {
      source.addVideoDestination(dests.back().get());
    }
  }
  uint8_t payload[1200] = {};
  Frame frame{};
  frame.format = format;
  // The frame only points at the stack buffer, which must outlive the delivery loop.
  frame.payload = payload;
  frame.length = sizeof(payload);

  for (auto _ : state) source.deliverFrame(frame);

  // The count is multiplied by the iterations, divided by time, then inverted: 100 destinations
  // over 1000 iterations in 1 ms give 10 ns.
  state.counters["per_destination"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  for (auto& dest : dests) {
    if (format == FRAME_FORMAT_OPUS) {
      source.removeAudioDestination(dest.get());
    } else {
      source.removeVideoDestination(dest.get());
    }
  }
}

void BM_DeliverAudioFrame(benchmark::State& state) { deliverToDestinations(state, FRAME_FORMAT_OPUS); }
void BM_DeliverVideoFrame(benchmark::State& state) { deliverToDestinations(state, FRAME_FORMAT_VP8); }

BENCHMARK(BM_DeliverAudioFrame)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_DeliverVideoFrame)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
