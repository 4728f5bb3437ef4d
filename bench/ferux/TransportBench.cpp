// One RTP packet (1200-byte payload, as in SrtpBench) through a ready
// DTLS-SRTP transport pair over libnice on 127.0.0.1:
//   Write    DtlsTransport::write: copy into the protect buffer, SRTP
//            protect, hand to the ICE connection (libnice's send is
//            swallowed, so the figure is the transport's own path)
//   Receive  DtlsTransport::onIceData: demultiplex, copy into a new packet
//            record, SRTP unprotect, deliver to the listener
// Compare with SrtpBench's SrtpChannel figures: the difference is what the
// transport adds per packet. The calls run on the benchmark thread while the
// transports' workers are idle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../../agent/webrtc/tandrel/ferux/test/transport/TransportPair.h"

namespace {

constexpr int kHeader = 12;
constexpr int kPayload = 1200;
constexpr int kReceivePackets = 20000;

std::vector<char> rtpPacket(uint16_t seq) {
  std::vector<char> p(kHeader + kPayload);
  const unsigned char header[kHeader] = {
      0x80, 96,  static_cast<unsigned char>(seq >> 8), static_cast<unsigned char>(seq), 0, 0, 0x10, 0, 0x12, 0x34,
      0x56, 0x78};
  std::memcpy(p.data(), header, kHeader);
  for (int i = 0; i < kPayload; ++i) p[static_cast<size_t>(kHeader + i)] = static_cast<char>(i * 7);
  return p;
}

// A connected pair, made once for the process.
ferux_test::TransportPair& readyPair() {
  static auto* pair = [] {
    auto* p = new ferux_test::TransportPair(true);
    if (!p->connect() || !p->waitReady()) std::abort();
    p->server.listener->keep_packets = false;
    p->client.run([] {});
    p->server.run([] {});
    return p;
  }();
  return *pair;
}

void BM_TransportReceive(benchmark::State& state) {
  auto& pair = readyPair();
  // Protected packets the receiver's replay window has not seen, captured
  // from the client's own write path.
  pair.client.nice->clearSent();
  pair.client.nice->record = true;
  pair.client.nice->swallow = true;
  uint16_t seq = 0;
  for (int i = 0; i < kReceivePackets; ++i) {
    auto packet = rtpPacket(++seq);
    pair.client.transport->write(packet.data(), static_cast<int>(packet.size()));
  }
  std::vector<std::shared_ptr<ferux::DataPacket>> wire;
  for (auto& d : pair.client.nice->sentCopy()) {
    wire.push_back(std::make_shared<ferux::DataPacket>(1, reinterpret_cast<const char*>(d.bytes.data()),
                                                       static_cast<int>(d.bytes.size()), ferux::VIDEO_PACKET));
  }
  pair.client.nice->record = false;
  const uint64_t before = pair.server.listener->delivered;
  size_t next = 0;
  for (auto _ : state) {
    pair.server.transport->onIceData(wire[next++ % wire.size()]);
  }
  if (pair.server.listener->delivered - before < std::min<uint64_t>(state.iterations(), wire.size())) {
    state.SkipWithError("packets were not delivered");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_TransportReceive)->Iterations(kReceivePackets);

// After Receive: the many wraps of the sequence number here move the sending
// rollover counter far from where a fresh receiver would look.
void BM_TransportWrite(benchmark::State& state) {
  auto& pair = readyPair();
  pair.client.nice->record = false;
  pair.client.nice->swallow = true;
  auto packet = rtpPacket(0);
  uint16_t seq = 0;
  for (auto _ : state) {
    ++seq;
    packet[2] = static_cast<char>(seq >> 8);
    packet[3] = static_cast<char>(seq);
    pair.client.transport->write(packet.data(), static_cast<int>(packet.size()));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_TransportWrite);

}  // namespace
