// fuzz-libs: webrtc_platform
// fuzz-seeds: platform/webrtc/test/rtp_rtcp/data
//
// A receiver's RTCP into a sending module: the datagram walk, report
// blocks (round-trip time), NACKs answered from the packet history, PLI and
// FIR. The module has sent frames before, so NACKs find packets to resend.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/call/transport.h"
#include "modules/rtp_rtcp/include/rtp_rtcp.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"
#include "modules/rtp_rtcp/source/rtp_sender_video.h"
#include "system_wrappers/clock.h"

namespace {

using namespace webrtc;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class CheckingTransport : public Transport {
 public:
  bool SendRtp(const uint8_t*, size_t length, const PacketOptions&) override {
    Check(length <= RTPSender::kDefaultMaxPacketSize);
    return true;
  }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
};

class NullObserver : public RtcpIntraFrameObserver {
 public:
  void OnReceivedIntraFrameRequest(uint32_t) override {}
};

struct Stream {
  Stream() : clock(1000000000) {
    RtpRtcp::Configuration config;
    config.clock = &clock;
    config.outgoing_transport = &transport;
    config.intra_frame_callback = &observer;
    // The SSRC the seed packets name as media source.
    config.local_media_ssrc = 0x11223344;
    module = RtpRtcp::Create(config);
    module->SetSendingStatus(true);
    module->SetSendingMediaStatus(true);
    module->SetRTCPStatus(RtcpMode::kReducedSize);
    module->SetStorePacketsStatus(true, 600);
    RTPSenderVideo::Config video_config;
    video_config.clock = &clock;
    video_config.rtp_sender = module->RtpSender();
    video = std::make_unique<RTPSenderVideo>(video_config);
  }
  void SendFrame() {
    static const std::vector<uint8_t> frame(5000, 0x5A);
    RTPVideoHeader header;
    header.frame_type = VideoFrameType::kVideoFrameDelta;
    header.codec = kVideoCodecVP8;
    timestamp += 3000;
    video->SendVideo(100, kVideoCodecVP8, timestamp, timestamp, frame, nullptr, header, 125);
  }

  SimulatedClock clock;
  CheckingTransport transport;
  NullObserver observer;
  std::unique_ptr<RtpRtcp> module;
  std::unique_ptr<RTPSenderVideo> video;
  uint32_t timestamp = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Stream* stream = new Stream();  // Lives for the whole run.
  stream->SendFrame();
  stream->clock.AdvanceTimeMilliseconds(11);
  stream->module->IncomingRtcpPacket(data, size);
  Check(stream->module->ExpectedRetransmissionTimeMs() > 0);
  if (stream->module->TimeUntilNextProcess() <= 0) stream->module->Process();
  return 0;
}
