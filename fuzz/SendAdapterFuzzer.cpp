// fuzz-libs: korvel_objects
// fuzz-seeds: platform/webrtc/test/rtp_rtcp/data
//
// Outside input into the send adapters: encoded video frames of every
// format (NAL tables of arbitrary bytes), forwarded audio packets with and
// without a MID to rewrite, and a subscriber's RTCP. The caller's bytes must
// stay as they were, and nothing leaves that is larger than a packet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "korvel/Korvel.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class CheckingListener : public korvel::AdapterDataListener, public korvel::AdapterFeedbackListener {
 public:
  void onAdapterData(char* data, int len) override { Check(data != nullptr && len > 0 && len <= 1500); }
  void onFeedback(const quib_base::FeedbackMsg&) override {}
};

struct Senders {
  Senders() : korvel(korvel::KorvelFactory::CreateKorvel()) {
    korvel::Korvel::Config config;
    config.rtp_listener = &listener;
    config.feedback_listener = &listener;
    config.transport_cc = 3;
    config.red_payload = 116;
    video = korvel->createVideoSender(config);
    audio = korvel->createAudioSender(config);
    config.mid_ext = 1;
    std::snprintf(config.mid, sizeof(config.mid), "ab");
    audioWithMid = korvel->createAudioSender(config);
  }
  CheckingListener listener;
  korvel::Korvel* korvel;  // lives until process exit
  korvel::VideoSendAdapter* video;
  korvel::AudioSendAdapter* audio;
  korvel::AudioSendAdapter* audioWithMid;
};

const quib_base::FrameFormat kFormats[] = {quib_base::FRAME_FORMAT_VP8,  quib_base::FRAME_FORMAT_VP9,
                                           quib_base::FRAME_FORMAT_H264, quib_base::FRAME_FORMAT_H265,
                                           quib_base::FRAME_FORMAT_OPUS, quib_base::FRAME_FORMAT_PCMU};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Senders senders;
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  const std::vector<uint8_t> original = bytes;
  quib_base::Frame frame = {};
  frame.format = kFormats[(selector >> 4) % (sizeof(kFormats) / sizeof(kFormats[0]))];
  frame.payload = bytes.empty() ? nullptr : bytes.data();
  frame.length = static_cast<uint32_t>(bytes.size());
  frame.timeStamp = 3000u * selector;
  switch (selector & 0x3) {
    case 0:
      frame.additionalInfo.video.isKeyFrame = true;
      senders.video->onFrame(frame);
      break;
    case 1:
      frame.additionalInfo.audio.isRtpPacket = 1;
      (selector & 0x4 ? senders.audioWithMid : senders.audio)->onFrame(frame);
      break;
    case 2:
      senders.audio->onFrame(frame);
      break;
    default:
      senders.video->onRtcpData(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
      senders.audio->onRtcpData(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  Check(bytes == original);
  return 0;
}
