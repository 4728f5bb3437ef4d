// Send path: one 30 KB VP8 frame and one 30 KB H.264 frame through the video
// sender and the RTP/RTCP module (numbering, two header extensions, packet
// history, transport call), per frame and per packet.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "api/call/transport.h"
#include "modules/include/module_common_types.h"
#include "modules/rtp_rtcp/include/rtp_rtcp.h"
#include "modules/rtp_rtcp/source/rtp_sender_video.h"
#include "system_wrappers/clock.h"

namespace {

constexpr size_t kFrameSize = 30000;

// Stands in for the network: each RTP packet is counted and reported as sent, so no socket cost
// enters the figure. RTCP is accepted too but left out of the count, which keeps packets/frame a
// pure media figure.
class CountingTransport : public webrtc::Transport {
 public:
  bool SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override {
    ++packets;
    return true;
  }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
  int64_t packets = 0;
};

// Wires one sending RTP/RTCP module to a video sender. Member order matters: the module keeps a
// pointer to transport, and video uses the sender that module owns, so destruction in reverse
// order takes down video, then module, then transport.
struct Stream {
  Stream() {
    webrtc::RtpRtcp::Configuration config;
    config.clock = webrtc::Clock::GetRealTimeClock();
    config.outgoing_transport = &transport;
    config.local_media_ssrc = 0x11223344;
    module = webrtc::RtpRtcp::Create(config);
    module->SetSendingStatus(true);
    module->SetSendingMediaStatus(true);
    module->SetRTCPStatus(webrtc::RtcpMode::kReducedSize);
    // Up to 600 sent packets are kept, so storing them is part of the measured cost.
    module->SetStorePacketsStatus(true, 600);
    module->RegisterRtpHeaderExtension(webrtc::RtpExtension::kTransportSequenceNumberUri, 3);
    module->RegisterRtpHeaderExtension(webrtc::RtpExtension::kMidUri, 1);
    module->SetMid("1");
    webrtc::RTPSenderVideo::Config video_config;
    video_config.clock = config.clock;
    video_config.rtp_sender = module->RtpSender();
    video = std::make_unique<webrtc::RTPSenderVideo>(video_config);
  }
  CountingTransport transport;
  std::unique_ptr<webrtc::RtpRtcp> module;
  std::unique_ptr<webrtc::RTPSenderVideo> video;
};

// Call this once, after the timing loop, since both counters divide totals gathered over the whole
// run.
void Report(benchmark::State& state, const CountingTransport& transport) {
  state.SetItemsProcessed(state.iterations());
  state.counters["packets/frame"] = static_cast<double>(transport.packets) / static_cast<double>(state.iterations());
  // The rate is packets per second, and inverting it gives seconds per packet: 26000 packets in
  // 0.026 s report as 1 microsecond.
  state.counters["time/packet"] = benchmark::Counter(static_cast<double>(transport.packets),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PacketizeVp8Frame(benchmark::State& state) {
  Stream stream;
  const std::vector<uint8_t> frame(kFrameSize, 0x5A);
  webrtc::RTPVideoHeader header;
  header.frame_type = webrtc::VideoFrameType::kVideoFrameDelta;
  header.codec = webrtc::kVideoCodecVP8;
  header.video_type_header = webrtc::RTPVideoHeaderVP8();
  uint32_t timestamp = 0;
  for (auto _ : state) {
    // 3000 ticks of the 90 kHz video clock are one frame at 30 frames per second.
    timestamp += 3000;
    stream.video->SendVideo(100, webrtc::kVideoCodecVP8, timestamp, timestamp, frame, nullptr, header, 125);
  }
  Report(state, stream.transport);
}
BENCHMARK(BM_PacketizeVp8Frame);

void BM_PacketizeH264Frame(benchmark::State& state) {
  Stream stream;
  // SPS, PPS and one IDR slice with 4-byte start codes: 30 KB in all.
  const size_t sizes[] = {20, 5, kFrameSize - 12 - 25};
  std::vector<uint8_t> frame;
  webrtc::RTPFragmentationHeader table;
  table.Resize(3);
  const uint8_t nal_types[] = {0x67, 0x68, 0x65};
  // The last size takes off three 4-byte start codes (12) and the first two units (20 + 5),
  // leaving 29963, so the buffer ends at exactly 30000 bytes.
  for (size_t i = 0; i < 3; ++i) {
    frame.insert(frame.end(), {0, 0, 0, 1});
    // Taken after the start code is appended, so each fragment begins at its NAL header byte:
    // offsets 4, 28 and 37.
    table.fragmentationOffset[i] = frame.size();
    table.fragmentationLength[i] = sizes[i];
    frame.push_back(nal_types[i]);
    // One byte less, because the header byte just pushed already counts towards the fragment's
    // length.
    frame.insert(frame.end(), sizes[i] - 1, 0x5A);
  }
  webrtc::RTPVideoHeader header;
  header.frame_type = webrtc::VideoFrameType::kVideoFrameKey;
  header.codec = webrtc::kVideoCodecH264;
  header.video_type_header = webrtc::RTPVideoHeaderH264();
  uint32_t timestamp = 0;
  for (auto _ : state) {
    timestamp += 3000;
    stream.video->SendVideo(127, webrtc::kVideoCodecH264, timestamp, timestamp, frame, &table, header, 125);
  }
  Report(state, stream.transport);
}
BENCHMARK(BM_PacketizeH264Frame);

}  // namespace
