// What a flood of remote candidates costs a connection that answered
// Chromium's offer (real libnice agents on 127.0.0.1), per flood:
//   Trickled  10,000 addRemoteCandidate calls and one 1 MB line, on the
//             calling (script) thread; the agent's work for the ones taken
//             runs on the IO worker
//   InSdp     a remote SDP with 5,000 candidate lines, until the connection
//             reports it processed
// Both are bounded by the connection's candidate bound, whatever the flood.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../../agent/webrtc/tandrel/ferux/test/conn/ConnTestSupport.h"
#include "../../agent/webrtc/tandrel/ferux/test/sdp/SdpTestSupport.h"

namespace {

using ferux::sdptest::fixturePath;
using ferux::sdptest::readFile;

std::string candidateLine(size_t i) {
  return "a=candidate:" + std::to_string(i) + " 1 udp 2122260223 127.0.0.1 " + std::to_string(20000 + i % 40000) +
         " typ host generation 0";
}

ferux_test::Pools& pools() {
  static auto* shared = new ferux_test::Pools();
  return *shared;
}

std::shared_ptr<ferux::WebRtcConnection> answering(ferux_test::EventRecorder& events, const std::string& offer) {
  auto connection = pools().connection("bench", false, &events);
  connection->setRemoteSdp(offer, "s");
  events.waitFor(ferux::CONN_SDP_PROCESSED);
  return connection;
}

void finish(const std::shared_ptr<ferux::WebRtcConnection>& connection) {
  connection->setWebRtcConnectionEventListener(nullptr);
  connection->close();
  ferux_test::onWorker(connection->getWorker(), [] {});
}

void BM_Trickled(benchmark::State& state) {
  const std::string offer = readFile(fixturePath("av-bundle.sdp"));
  const std::string huge = candidateLine(1) + std::string(1 << 20, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    ferux_test::EventRecorder events;
    auto connection = answering(events, offer);
    state.ResumeTiming();
    for (size_t i = 0; i < 10000; ++i) connection->addRemoteCandidate("video", 0, candidateLine(i));
    connection->addRemoteCandidate("video", 0, huge);
    state.PauseTiming();
    finish(connection);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Trickled)->Unit(benchmark::kMillisecond);

void BM_InSdp(benchmark::State& state) {
  std::string offer = readFile(fixturePath("av-bundle.sdp"));
  std::string lines;
  for (size_t i = 0; i < 5000; ++i) lines += candidateLine(i) + "\r\n";
  offer.insert(offer.find("\n", offer.find("a=candidate:")) + 1, lines);
  for (auto _ : state) {
    ferux_test::EventRecorder events;
    auto connection = answering(events, offer);
    state.PauseTiming();
    finish(connection);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InSdp)->Unit(benchmark::kMillisecond);

}  // namespace
