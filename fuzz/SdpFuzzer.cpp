// fuzz-libs: ferux_sdp
// fuzz-seeds: agent/webrtc/tandrel/ferux/test/sdp/data
//
// Outside SDP text through the parser, the negotiation and the writer of an
// answer, and the same text as a trickled candidate line.
#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/webrtc/tandrel/ferux/test/sdp/SdpTestSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Messages of malformed input would only cost time here.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferux;
  static const std::vector<RtpMap> codecs = sdptest::configuredCodecs();
  static const std::vector<ExtMap> extensions = sdptest::configuredExtensions();
  const std::string text(reinterpret_cast<const char*>(data), size);

  auto offer = std::make_shared<SdpInfo>(codecs);
  offer->initWithSdp(text, "");
  SdpInfo answer(codecs);
  answer.setOfferSdp(offer);
  answer.updateSupportedExtensionMap(extensions);
  answer.getSdp();

  SdpInfo trickled({});
  trickled.setCredentials("u", "p", OTHER);
  trickled.initWithSdp(text, "video");
  for (const CandidateInfo& candidate : trickled.getCandidateInfos()) trickled.stringifyCandidate(candidate);
  return 0;
}
