// Walking one received compound RTCP packet of four blocks (receiver report,
// generic NACK with three items, PLI, REMB), as the connection routes each
// block, and the same packet with the NACK items visited too. One iteration
// is one packet; nothing is allocated per packet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "rtp/RtpUtils.h"

namespace {

std::shared_ptr<ferux::DataPacket> compoundPacket() {
  const std::vector<uint8_t> bytes = {
      0x81, 0xC9, 0x00, 0x07,  // RR, one report block
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x00, 0x00, 0x16, 0x2E,  // source SSRC
      0x00, 0x00, 0x00, 0x00,  // fraction lost, cumulative lost
      0x00, 0x00, 0x10, 0x00,  // cycles, highest sequence number
      0x00, 0x00, 0x00, 0x10,  // jitter
      0x00, 0x00, 0x00, 0x00,  // last SR
      0x00, 0x00, 0x00, 0x00,  // delay since last SR
      0x81, 0xCD, 0x00, 0x05,  // generic NACK, 3 items
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x00, 0x00, 0x16, 0x2E,  // media source
      0x00, 0x64, 0x00, 0x05,  // PID 100, BLP
      0x00, 0x80, 0x00, 0x00,  // PID 128
      0x01, 0x00, 0x80, 0x00,  // PID 256, BLP
      0x81, 0xCE, 0x00, 0x02,  // PLI
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x00, 0x00, 0x16, 0x2E,  // media source
      0x8F, 0xCE, 0x00, 0x05,  // REMB
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x00, 0x00, 0x00, 0x00,  // media source 0
      'R',  'E',  'M',  'B',   // unique id
      0x01, 0x0B, 0xD0, 0x90,  // 1 SSRC, 1 Mbit/s
      0x00, 0x00, 0x16, 0x2E,  // SSRC
  };
  return std::make_shared<ferux::DataPacket>(2, reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), ferux::VIDEO_PACKET);
}

void BM_WalkCompoundRtcp(benchmark::State& state) {
  const auto packet = compoundPacket();
  uint64_t ssrcs = 0;
  for (auto _ : state) {
    ferux::RtpUtils::forEachRtcpBlock(packet, [&ssrcs](ferux::RtcpHeader* chead) { ssrcs += chead->getSSRC(); });
    benchmark::DoNotOptimize(ssrcs);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WalkCompoundRtcp);

void BM_WalkCompoundRtcpWithNacks(benchmark::State& state) {
  const auto packet = compoundPacket();
  uint64_t lost = 0;
  for (auto _ : state) {
    ferux::RtpUtils::forEachRtcpBlock(packet, [&lost](ferux::RtcpHeader* chead) {
      ferux::RtpUtils::forEachNack(chead,
                                   [&lost](uint16_t pid, uint16_t blp, ferux::RtcpHeader*) { lost += pid + blp; });
    });
    benchmark::DoNotOptimize(lost);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WalkCompoundRtcpWithNacks);

}  // namespace
