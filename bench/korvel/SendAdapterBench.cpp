// The send adapters' hot paths through the library's interface: one 30 KB
// H.264 access unit (delimiter, SPS, PPS, SEI, slice) through the video
// sender, per frame; one forwarded Opus packet through the audio sender,
// without and with the MID rewrite, per packet.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "korvel/Korvel.h"

namespace {

class CountingListener : public korvel::AdapterDataListener {
 public:
  void onAdapterData(char*, int) override { ++packets; }
  int64_t packets = 0;
};

std::vector<uint8_t> AccessUnit() {
  std::vector<uint8_t> au = {0, 0,    0,    1,    0x09, 0xF0, 0, 0, 0,    1,    0x67, 0x42, 0xC0, 0x1E, 0, 0,   0,
                             1, 0x68, 0xCE, 0x3C, 0x80, 0,    0, 1, 0x06, 0x05, 0x10, 0xAA, 0,    0,    1, 0x65};
  au.resize(30000, 0x5A);
  return au;
}

void BM_VideoSenderH264Frame(benchmark::State& state) {
  std::unique_ptr<korvel::Korvel> korvel(korvel::KorvelFactory::CreateKorvel());
  CountingListener listener;
  korvel::Korvel::Config config;
  config.rtp_listener = &listener;
  config.transport_cc = 3;
  config.mid_ext = 1;
  std::snprintf(config.mid, sizeof(config.mid), "1");
  korvel::VideoSendAdapter* sender = korvel->createVideoSender(config);
  std::vector<uint8_t> au = AccessUnit();
  quib_base::Frame frame = {};
  frame.format = quib_base::FRAME_FORMAT_H264;
  frame.payload = au.data();
  frame.length = static_cast<uint32_t>(au.size());
  frame.additionalInfo.video.isKeyFrame = true;
  for (auto _ : state) {
    frame.timeStamp += 3000;
    sender->onFrame(frame);
  }
  state.counters["packets/frame"] = static_cast<double>(listener.packets) / state.iterations();
  korvel->destoryVideoSender(sender);
}
BENCHMARK(BM_VideoSenderH264Frame);

void BM_AudioSenderForwardedPacket(benchmark::State& state) {
  const bool withMid = state.range(0) != 0;
  std::unique_ptr<korvel::Korvel> korvel(korvel::KorvelFactory::CreateKorvel());
  CountingListener listener;
  korvel::Korvel::Config config;
  config.rtp_listener = &listener;
  if (withMid) {
    config.mid_ext = 1;
    std::snprintf(config.mid, sizeof(config.mid), "ab");
  }
  korvel::AudioSendAdapter* sender = korvel->createAudioSender(config);
  // RTP header with a one-byte MID element "xy", then 120 bytes of Opus.
  std::vector<uint8_t> packet = {0x90, 120, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE, 0, 1, 0xBE, 0xDE, 0, 1, 0x11, 'x', 'y', 0};
  packet.resize(packet.size() + 120, 0xF8);
  quib_base::Frame frame = {};
  frame.format = quib_base::FRAME_FORMAT_OPUS;
  frame.payload = packet.data();
  frame.length = static_cast<uint32_t>(packet.size());
  frame.additionalInfo.audio.isRtpPacket = 1;
  uint16_t seq = 0;
  for (auto _ : state) {
    ++seq;
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    sender->onFrame(frame);
  }
  state.SetItemsProcessed(state.iterations());
  korvel->destoryAudioSender(sender);
}
BENCHMARK(BM_AudioSenderForwardedPacket)->Arg(0)->Arg(1);

}  // namespace
