// The SDP round of one publishing browser: parse a real Chromium audio+video
// offer (about 6 KB, 8 audio and 23 video payload types), negotiate, mirror
// it into the answer and write the answer text. Also each half alone, and
// the header-extension read of one RTP packet. Figures are per operation.
#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>

#include <memory>
#include <string>

#include "../../agent/webrtc/tandrel/ferux/test/sdp/SdpTestSupport.h"
#include "rtp/RtpExtensionProcessor.h"

namespace {

using namespace ferux;

const std::string& offerText() {
  static const std::string text = sdptest::readFile(sdptest::fixturePath("av-bundle.sdp"));
  return text;
}

void quietLogs() { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn()); }

void BM_ParseOfferAndWriteAnswer(benchmark::State& state) {
  quietLogs();
  const std::vector<RtpMap> codecs = sdptest::configuredCodecs();
  const std::vector<ExtMap> extensions = sdptest::configuredExtensions();
  for (auto _ : state) {
    auto offer = std::make_shared<SdpInfo>(codecs);
    offer->initWithSdp(offerText(), "");
    SdpInfo answer(codecs);
    answer.setOfferSdp(offer);
    answer.updateSupportedExtensionMap(extensions);
    answer.setCredentials(sdptest::kLocalUfrag, sdptest::kLocalPwd, OTHER);
    benchmark::DoNotOptimize(answer.getSdp());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * offerText().size()));
}
BENCHMARK(BM_ParseOfferAndWriteAnswer);

void BM_ParseOffer(benchmark::State& state) {
  quietLogs();
  SdpInfo offer(sdptest::configuredCodecs());
  for (auto _ : state) benchmark::DoNotOptimize(offer.initWithSdp(offerText(), ""));
}
BENCHMARK(BM_ParseOffer);

void BM_WriteAnswer(benchmark::State& state) {
  quietLogs();
  auto answer = sdptest::makeAnswer(sdptest::parseOffer(offerText()));
  for (auto _ : state) benchmark::DoNotOptimize(answer->getSdp());
}
BENCHMARK(BM_WriteAnswer);

// One Chromium video packet with abs-send-time, transport-cc, MID and RID.
void BM_ReadRtpExtensions(benchmark::State& state) {
  quietLogs();
  RtpExtensionProcessor processor(sdptest::configuredExtensions());
  processor.setSdpInfo(sdptest::makeAnswer(sdptest::parseOffer(offerText())));
  const unsigned char bytes[] = {0x90, 0x60, 0x12, 0x34, 0x00, 0x01, 0x5f, 0x90, 0xc6, 0x48, 0x1e,
                                 0x20, 0xbe, 0xde, 0x00, 0x03, 0x22, 0x5a, 0x3c, 0x01, 0x31, 0x00,
                                 0x07, 0x40, 0x31, 0xa0, 0x68, 0x00, 0x90, 0x01, 0x02, 0x03};
  auto packet = std::make_shared<DataPacket>(0, bytes, static_cast<int>(sizeof(bytes)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(processor.processRtpExtensions(packet));
    benchmark::DoNotOptimize(processor.lastMid());
  }
}
BENCHMARK(BM_ReadRtpExtensions);

}  // namespace
