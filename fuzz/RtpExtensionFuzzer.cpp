// fuzz-libs: ferux_sdp
// fuzz-seeds: fuzz/seeds/rtp-extensions agent/webrtc/tandrel/ferux/test/sdp/data/rtp
//
// Outside RTP packets through the header-extension processor, as video and
// as audio, with the extension ids a browser offers.
#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "agent/webrtc/tandrel/ferux/test/sdp/SdpTestSupport.h"
#include "rtp/RtpExtensionProcessor.h"

namespace {

// Builds a processor from the configured extension list, then gives it a local description that
// maps four ids to URIs.
std::unique_ptr<ferux::RtpExtensionProcessor> makeProcessor() {
  using namespace ferux;
  auto processor = std::make_unique<RtpExtensionProcessor>(sdptest::configuredExtensions());
  auto local = std::make_shared<SdpInfo>(std::vector<RtpMap>{});
  const std::pair<uint32_t, const char*> ids[] = {{1, "urn:ietf:params:rtp-hdrext:ssrc-audio-level"},
                                                  {4, "urn:ietf:params:rtp-hdrext:sdes:mid"},
                                                  {10, "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id"},
                                                  {13, "urn:3gpp:video-orientation"}};
  // Each id is entered once per media type, giving eight entries, so both passes of the fuzz loop
  // have mappings for their own medium.
  for (MediaType media : {VIDEO_TYPE, AUDIO_TYPE}) {
    for (const auto& id : ids) {
      ExtMap ext(id.first, id.second);
      ext.mediaType = media;
      local->extMapVector.push_back(ext);
    }
  }
  processor->setSdpInfo(local);
  return processor;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferux;
  // Built on the first input and reused for the rest, so any state the processor keeps carries
  // over from one input to the next.
  static const auto processor = makeProcessor();
  // Tested before the size is narrowed to int and the bytes go into a DataPacket; longer inputs
  // are skipped, not truncated.
  if (size > static_cast<size_t>(DataPacket::kMaxLength)) return 0;
  for (packetType type : {VIDEO_PACKET, AUDIO_PACKET}) {
    // A new packet per type, so the audio pass starts from the raw input whatever the video pass
    // did to its own.
    auto packet = std::make_shared<DataPacket>(0, reinterpret_cast<const char*>(data), static_cast<int>(size), type);
    processor->processRtpExtensions(packet);
    processor->checkNewRid(packet);
  }
  return 0;
}
