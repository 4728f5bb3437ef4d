// Serialising a stream-sized statistics tree to JSON text: one audio and
// three simulcast video SSRCs with the counters and texts a stream keeps for
// each, plus the stream-wide entries. One iteration is one getStats().
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "Stats.h"

namespace {

// Builds the same tree on each call from fixed SSRCs and derived values, so the JSON text does not
// vary with random input or live traffic between runs.
void fillStreamTree(ferux::Stats& stats) {
  static const char* const kCounters[] = {
      "bitrateCalculated",
      "packetsReceived",
      "bytesReceived",
      "packetsLost",
      "fractionLost",
      "jitter",
      "PLI",
      "FIR",
      "NACK",
      "keyFrames",
      "feruxBandwidth",
      "lastSr",
      "rtt",
  };
  ferux::StatNode& root = stats.getNode();
  const uint64_t ssrcs[] = {1111111111, 2222222222, 2222222223, 2222222224};
  // The first SSRC in the array is the audio one and the rest become video, so reordering the
  // array changes which node gets the audio texts.
  for (uint64_t ssrc : ssrcs) {
    ferux::StatNode& node = root[ssrc];
    node.insertStat("type", ferux::StringStat{ssrc == ssrcs[0] ? "audio" : "video"});
    node.insertStat("codec", ferux::StringStat{ssrc == ssrcs[0] ? "opus" : "VP8"});
    // Gives each counter its own multi-digit number: SSRC 1111111111 starts at 11111, so its first
    // counter is 11111 * 37 = 411107 and the next 11112 * 37 = 411144.
    uint64_t value = ssrc % 100000;
    for (const char* name : kCounters) node.insertStat(name, ferux::CumulativeStat{value++ * 37});
  }
  root["total"].insertStat("bitrateCalculated", ferux::CumulativeStat{2500000});
  root["total"].insertStat("senderBitrateEstimation", ferux::CumulativeStat{3000000});
  root["qualityLayers"].insertStat("selectedSpatialLayer", ferux::CumulativeStat{2});
  root["qualityLayers"].insertStat("selectedTemporalLayer", ferux::CumulativeStat{1});
  root["slideShowMode"].insertStat("active", ferux::StringStat{"false"});
}

void BM_SerialiseStreamStats(benchmark::State& state) {
  ferux::Stats stats;
  // Filled once before the loop, so the timing covers serialisation and not the building of the
  // tree.
  fillStreamTree(stats);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string json = stats.getStats();
    // Summed over the iterations because SetBytesProcessed takes the total for the run, not the
    // size of one text.
    bytes += json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SerialiseStreamStats);

}  // namespace
