// Per-packet costs of the engine layer's RTP packet model and of building
// transport-wide feedback. Objects are reused across iterations, as a
// stream reuses them: the interesting figure is time per packet with no
// allocation in the loop.
#include <benchmark/benchmark.h>

#include <string>

#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"

namespace {

using namespace webrtc;

constexpr size_t kPacketSize = 1200;
constexpr int kAudioLevelLikeId = 1;  // A third, unregistered element.

RtpHeaderExtensionMap Map() {
  RtpHeaderExtensionMap map;
  map.Register<TransportSequenceNumber>(3);
  map.Register<RtpMid>(5);
  return map;
}

// Builds a 1200-byte packet with MID, transport-wide sequence number and a
// one-byte raw element, then parses it and reads the extensions back.
void BM_RtpPacketBuildAndParse1200(benchmark::State& state) {
  const RtpHeaderExtensionMap map = Map();
  const std::string mid = "video0";
  RtpPacket built(&map);
  RtpPacket parsed(&map);
  uint16_t seq = 0;
  for (auto _ : state) {
    built.Clear();
    built.SetPayloadType(96);
    built.SetSequenceNumber(seq);
    built.SetTimestamp(90 * seq);
    built.SetSsrc(0x1234);
    built.SetExtension<RtpMid>(mid);
    built.SetExtension<TransportSequenceNumber>(seq);
    built.AllocateRawExtension(kAudioLevelLikeId, 1)[0] = 0x7F;
    built.SetPayloadSize(kPacketSize - built.headers_size());

    bool ok = parsed.Parse(built.data(), built.size());
    std::string read_mid;
    uint16_t transport_seq = 0;
    ok = ok && parsed.GetExtension<RtpMid>(&read_mid) && parsed.GetExtension<TransportSequenceNumber>(&transport_seq);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(parsed.payload().data());
    ++seq;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * kPacketSize);
}
BENCHMARK(BM_RtpPacketBuildAndParse1200);

// The forwarding road: parse a 1200-byte packet and overwrite its MID.
void BM_RtpPacketParseAndRewriteMid1200(benchmark::State& state) {
  const RtpHeaderExtensionMap map = Map();
  RtpPacket source(&map);
  source.SetExtension<RtpMid>(std::string("audio0"));
  source.SetExtension<TransportSequenceNumber>(uint16_t{1});
  source.AllocateRawExtension(kAudioLevelLikeId, 1);
  source.SetPayloadSize(kPacketSize - source.headers_size());
  const std::string mid = "audio1";
  RtpPacket packet(&map);
  for (auto _ : state) {
    packet.Parse(source.data(), source.size());
    rtc::ArrayView<uint8_t> room = packet.AllocateExtension(kRtpExtensionMid, mid.size());
    benchmark::DoNotOptimize(BaseRtpStringExtension::Write(room, mid));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtpPacketParseAndRewriteMid1200);

// A transport-wide feedback report of 100 packets (some lost, some with
// large deltas) built and written into a caller's buffer.
void BM_TransportFeedbackBuild100(benchmark::State& state) {
  rtcp::TransportFeedback feedback;
  feedback.SetSenderSsrc(1);
  feedback.SetMediaSsrc(2);
  uint8_t buffer[1500];
  uint16_t base = 0;
  for (auto _ : state) {
    feedback.SetBase(base, 1000000);
    int64_t t = 1000000;
    for (uint16_t i = 0; i < 100; ++i) {
      t += (i % 17 == 0) ? 80000 : 1000;
      if (i % 13 != 12) feedback.AddReceivedPacket(static_cast<uint16_t>(base + i), t);
    }
    size_t index = 0;
    benchmark::DoNotOptimize(feedback.Create(buffer, &index, sizeof(buffer)));
    benchmark::DoNotOptimize(index);
    base = static_cast<uint16_t>(base + 100);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_TransportFeedbackBuild100);

}  // namespace
