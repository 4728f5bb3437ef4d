// Receive path per packet: depacketize and assemble 30-packet frames
// (VP8 partitions; H.264 FU-A fragments of one slice) and release them.
// The figure is time per packet; after warm-up the packet buffer reuses its
// slots, so the only allocation is each frame's own buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "modules/video_coding/frame_assembler.h"
#include "modules/video_coding/video_rtp_depacketizer_h264.h"
#include "modules/video_coding/video_rtp_depacketizer_vp8.h"

namespace {

constexpr int kPacketsPerFrame = 30;
constexpr size_t kPayloadSize = 1100;

class CountingObserver : public webrtc::FrameAssembler::Observer {
 public:
  void OnFrameAssembled(webrtc::AssembledFrame frame) override {
    bytes += frame.image.size();
    ++frames;
  }
  void OnKeyFrameNeeded(const char*) override { ++requests; }
  size_t bytes = 0;
  size_t frames = 0;
  size_t requests = 0;
};

using Payloads = std::vector<std::vector<uint8_t>>;

// A VP8 key frame's payloads (15-bit picture id), then a delta frame's.
Payloads Vp8Frame(bool key) {
  Payloads payloads;
  for (int i = 0; i < kPacketsPerFrame; ++i) {
    std::vector<uint8_t> p = {static_cast<uint8_t>(i == 0 ? 0x90 : 0x80), 0x80, 0x81, 0x23};
    if (i == 0) {
      const uint8_t header[10] = {
          static_cast<uint8_t>(key ? 0x50 : 0x51), 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x80, 0x02, 0x68, 0x01};
      p.insert(p.end(), header, header + sizeof(header));
    }
    p.resize(kPayloadSize, 0x5A);
    payloads.push_back(p);
  }
  return payloads;
}

// x264's SPS and PPS in a STAP-A, then an IDR or P slice in FU-A fragments.
Payloads H264Frame(bool key) {
  Payloads payloads;
  const uint8_t type = key ? 5 : 1;
  for (int i = 0; i < kPacketsPerFrame; ++i) {
    uint8_t fu_header = type;
    if (i == 0) fu_header |= 0x80;
    if (i == kPacketsPerFrame - 1) fu_header |= 0x40;
    std::vector<uint8_t> p = {0x7c, fu_header};
    if (i == 0) p.insert(p.end(), {0x88, 0x84, 0x00});  // first_mb 0, slice type, pps 0
    p.resize(kPayloadSize, 0x5A);
    payloads.push_back(p);
  }
  if (key) {
    payloads.insert(payloads.begin(), {0x78, 0x00, 0x1c, 0x67, 0x42, 0xc0, 0x1e, 0xda, 0x02, 0x80, 0xbf, 0xe5, 0xc0,
                                       0x5a, 0x83, 0x03, 0x03, 0x52, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00,
                                       0x1e, 0x47, 0x8b, 0x17, 0x50, 0x00, 0x04, 0x68, 0xce, 0x3c, 0x80});
  }
  return payloads;
}

void Run(benchmark::State& state, webrtc::VideoRtpDepacketizer& depacketizer, webrtc::VideoCodecType codec,
         const Payloads& key_frame, const Payloads& delta_frame) {
  CountingObserver observer;
  webrtc::FrameAssembler assembler(&observer);
  webrtc::PacketBuffer::Packet packet;
  int64_t seq = 0;
  uint32_t timestamp = 0;
  auto feed = [&](const Payloads& frame) {
    timestamp += 3000;
    for (size_t i = 0; i < frame.size(); ++i) {
      packet.seq = seq++;
      packet.timestamp = timestamp;
      packet.codec = codec;
      packet.payload_type = 100;
      packet.marker = i + 1 == frame.size();
      packet.filler = false;
      packet.bitstream.clear();
      depacketizer.Parse(frame[i], &packet.info, &packet.bitstream);
      assembler.InsertPacket(&packet, 0);
    }
  };
  feed(key_frame);
  for (auto _ : state) feed(delta_frame);
  if (observer.frames != static_cast<size_t>(state.iterations()) + 1 || observer.requests != 0) {
    state.SkipWithError("frames were not released");
  }
  state.SetItemsProcessed(state.iterations() * kPacketsPerFrame);
  state.SetBytesProcessed(static_cast<int64_t>(observer.bytes));
}

void BM_Vp8Frame30Packets(benchmark::State& state) {
  webrtc::VideoRtpDepacketizerVp8 depacketizer;
  Run(state, depacketizer, webrtc::kVideoCodecVP8, Vp8Frame(true), Vp8Frame(false));
}
BENCHMARK(BM_Vp8Frame30Packets);

void BM_H264Frame30Packets(benchmark::State& state) {
  webrtc::VideoRtpDepacketizerH264 depacketizer;
  Run(state, depacketizer, webrtc::kVideoCodecH264, H264Frame(true), H264Frame(false));
}
BENCHMARK(BM_H264Frame30Packets);

}  // namespace
