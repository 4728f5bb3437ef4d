// fuzz-libs: ferux_conn
// fuzz-seeds: agent/webrtc/tandrel/ferux/test/sdp/data/rtp
//
// Outside RTP and RTCP through a stream's payload-type handler in both
// directions and through the stream's read (routing to sinks and feedback),
// with RED numbered apart on each side. The first byte picks the packet type;
// the packet's bytes past its length are poisoned, so any read past the
// datagram is reported.
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "MediaStream.h"
#include "agent/webrtc/tandrel/ferux/test/rtp/GuardedPacket.h"
#include "conn_handler/QuarlinHandler.h"
#include "thread/Scheduler.h"
#include "thread/Worker.h"

namespace {

// Passes on nothing: the handler's output is not looked at.
class DroppingContext : public ferux::HandlerContext {
 public:
  void fireRead(std::shared_ptr<ferux::DataPacket>) override {}
  void fireReadEOF() override {}
  void fireTransportActive() override {}
  void fireTransportInactive() override {}
  void fireWrite(std::shared_ptr<ferux::DataPacket>) override {}
  void fireClose() override {}
  ferux::PipelineBase* getPipeline() override { return nullptr; }
  std::shared_ptr<ferux::PipelineBase> getPipelineShared() override { return nullptr; }
};

struct Fixture {
  std::shared_ptr<Scheduler> scheduler = std::make_shared<Scheduler>(1);
  std::shared_ptr<ferux::Worker> worker =
      std::make_shared<ferux::Worker>(scheduler, std::make_shared<ferux::SteadyClock>());
  std::shared_ptr<ferux::MediaStream> stream;
  std::shared_ptr<ferux::QuarlinHandler> handler;

  Fixture() {
    worker->start();
    stream = std::make_shared<ferux::MediaStream>(worker, nullptr, "fuzz", "label", false);
    auto sdp = std::make_shared<ferux::SdpInfo>(std::vector<ferux::RtpMap>{});
    sdp->hasAudio = sdp->hasVideo = sdp->isBundle = true;
    sdp->video_ssrc_map["label"] = {0x01020304};
    sdp->inOutPTMap = {{116, 121}, {100, 96}, {111, 109}};
    sdp->outInPTMap = {{121, 116}, {96, 100}, {109, 111}};
    std::promise<void> done;
    worker->task([&] {
      stream->setRemoteSdp(sdp);
      done.set_value();
    });
    done.get_future().wait();
    handler = std::make_shared<ferux::QuarlinHandler>(stream.get());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture();  // the worker idles between inputs
  if (size < 1 || size > ferux::DataPacket::kMaxLength + 1) return 0;
  const auto type = static_cast<ferux::packetType>(data[0] % 3);
  const std::vector<uint8_t> bytes(data + 1, data + size);
  DroppingContext ctx;
  {
    ferux::GuardedPacket packet(bytes, type);
    fixture->handler->read(&ctx, packet.get());
  }
  {
    ferux::GuardedPacket packet(bytes, type);
    fixture->handler->write(&ctx, packet.get());
  }
  {
    ferux::GuardedPacket packet(bytes, type);
    fixture->stream->read(packet.get());
  }
  return 0;
}
