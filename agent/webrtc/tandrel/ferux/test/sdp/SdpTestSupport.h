// Shared by the SDP tests, the browser tool and the benchmark: a media
// configuration like the one the agent uses, the committed browser offers,
// and the answer the connection would write for them.
#ifndef FERUX_TEST_SDP_SDPTESTSUPPORT_H_
#define FERUX_TEST_SDP_SDPTESTSUPPORT_H_

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SdpInfo.h"

namespace ferux {
namespace sdptest {

inline RtpMap codec(uint32_t pt, const std::string& name, uint32_t clock, MediaType media, uint32_t channels = 0,
                    std::vector<std::string> feedback = {}, std::map<std::string, std::string> params = {}) {
  RtpMap map;
  map.payload_type = pt;
  map.encoding_name = name;
  map.clock_rate = clock;
  map.media_type = media;
  map.channels = channels;
  map.feedback_types = std::move(feedback);
  map.format_parameters = std::move(params);
  return map;
}

inline std::vector<RtpMap> configuredCodecs() {
  const std::vector<std::string> videoFeedback = {"ccm fir", "nack", "nack pli", "goog-remb", "transport-cc"};
  return {
      codec(100, "VP8", 90000, VIDEO_TYPE, 0, videoFeedback),
      codec(101, "VP9", 90000, VIDEO_TYPE, 0, videoFeedback, {{"profile-id", "0"}}),
      codec(127, "H264", 90000, VIDEO_TYPE, 0, videoFeedback,
            {{"level-asymmetry-allowed", "1"}, {"packetization-mode", "1"}, {"profile-level-id", "42e01f"}}),
      codec(96, "rtx", 90000, VIDEO_TYPE, 0, {}, {{"apt", "100"}}),
      codec(116, "red", 90000, VIDEO_TYPE),
      codec(117, "ulpfec", 90000, VIDEO_TYPE),
      codec(111, "opus", 48000, AUDIO_TYPE, 2, {"transport-cc"}),
      codec(0, "PCMU", 8000, AUDIO_TYPE, 1),
      codec(8, "PCMA", 8000, AUDIO_TYPE, 1),
      codec(126, "telephone-event", 8000, AUDIO_TYPE, 1),
  };
}

inline std::vector<ExtMap> configuredExtensions() {
  const char* uris[] = {
      "urn:ietf:params:rtp-hdrext:ssrc-audio-level",
      "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time",
      "urn:ietf:params:rtp-hdrext:toffset",
      "urn:3gpp:video-orientation",
      "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
      "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay",
      "urn:ietf:params:rtp-hdrext:sdes:mid",
      "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id",
      "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id",
  };
  std::vector<ExtMap> result;
  for (uint32_t i = 0; i < sizeof(uris) / sizeof(uris[0]); ++i) result.emplace_back(i, uris[i]);
  return result;
}

// The committed offers live in test/sdp/data, next to this header.
inline std::string fixturePath(const std::string& name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/data/" + name;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Test-only local ICE credentials and certificate fingerprint (syntactically
// what a browser expects; they protect nothing).
constexpr const char* kLocalUfrag = "Fx8k";
constexpr const char* kLocalPwd = "q7Wd2mYpLs9TnRb4VcXe1zHa";
constexpr const char* kLocalFingerprint =
    "3A:91:0C:5E:77:B2:14:D8:6F:A0:29:C3:8B:E4:51:07:9D:36:F2:AB:40:C8:1E:65:D7:93:0A:BF:28:E1:74:5C";

inline void addLocalTransport(SdpInfo& local) {
  local.setCredentials(kLocalUfrag, kLocalPwd, OTHER);
  local.isFingerprint = true;
  local.fingerprint = kLocalFingerprint;
  CandidateInfo host;
  host.foundation = "1";
  host.componentId = 1;
  host.netProtocol = "udp";
  host.priority = 2130706431;
  host.hostAddress = "127.0.0.1";
  host.hostPort = 50000;
  host.hostType = HOST;
  host.mediaType = VIDEO_TYPE;
  local.addCandidate(host);
}

inline std::shared_ptr<SdpInfo> parseOffer(const std::string& text) {
  auto offer = std::make_shared<SdpInfo>(configuredCodecs());
  offer->initWithSdp(text, "");
  return offer;
}

// The answer as the connection builds it: mirror, extension filter, the
// transport's credentials and fingerprint, the active DTLS role, a candidate.
inline std::shared_ptr<SdpInfo> makeAnswer(const std::shared_ptr<SdpInfo>& offer) {
  auto answer = std::make_shared<SdpInfo>(configuredCodecs());
  answer->setOfferSdp(offer);
  answer->updateSupportedExtensionMap(configuredExtensions());
  answer->dtlsRole = ACTIVE;
  addLocalTransport(*answer);
  return answer;
}

// The offer the connection makes with createOffer(video, audio, bundle).
inline std::shared_ptr<SdpInfo> makeOffer(bool video, bool audio, bool bundle) {
  auto offer = std::make_shared<SdpInfo>(configuredCodecs());
  offer->createOfferSdp(video, audio, bundle);
  offer->dtlsRole = ACTPASS;
  addLocalTransport(*offer);
  return offer;
}

// The random token of the msid-semantic line, replaced by "TOKEN".
inline std::string maskToken(std::string sdp) {
  const std::string key = "a=msid-semantic: WMS ";
  const size_t at = sdp.find(key);
  if (at != std::string::npos) {
    const size_t start = at + key.size();
    sdp.replace(start, sdp.find('\n', start) - start, "TOKEN");
  }
  return sdp;
}

}  // namespace sdptest
}  // namespace ferux

#endif  // FERUX_TEST_SDP_SDPTESTSUPPORT_H_
