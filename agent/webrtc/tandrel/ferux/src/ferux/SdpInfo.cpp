// The SDP model: construction, accessors, and the negotiation steps
// (credentials, codec matching, offer creation, answer mirroring).
#include "SdpInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ferux {

DEFINE_LOGGER(SdpInfo, "SdpInfo");

bool operator==(const Rid& a, const Rid& b) { return a.id == b.id && a.direction == b.direction; }

std::ostream& operator<<(std::ostream& os, RidDirection direction) {
  switch (direction) {
    case SEND:
      return os << "send";
    case RECV:
      return os << "recv";
  }
  FERUX_CHECK(false, "invalid RidDirection");
  return os;
}

RidDirection reverse(RidDirection direction) {
  switch (direction) {
    case SEND:
      return RECV;
    case RECV:
      return SEND;
  }
  FERUX_CHECK(false, "invalid RidDirection");
  return SEND;
}

SdpInfo::SdpInfo(std::vector<RtpMap> supported) : internalPayloadVector_(std::move(supported)) {}

SdpInfo::~SdpInfo() = default;

std::string SdpInfo::addCandidate(const CandidateInfo& info) {
  candidateVector_.push_back(info);
  return stringifyCandidate(info);
}

void SdpInfo::addCrypto(const CryptoInfo& info) { cryptoVector_.push_back(info); }

void SdpInfo::setCredentials(const std::string& username, const std::string& password, MediaType media) {
  if (media == VIDEO_TYPE || media == OTHER) {
    iceVideoUsername_ = username;
    iceVideoPassword_ = password;
  }
  if (media == AUDIO_TYPE || media == OTHER) {
    iceAudioUsername_ = username;
    iceAudioPassword_ = password;
  }
}

std::string SdpInfo::getUsername(MediaType media) const {
  return media == AUDIO_TYPE ? iceAudioUsername_ : iceVideoUsername_;
}

std::string SdpInfo::getPassword(MediaType media) const {
  return media == AUDIO_TYPE ? iceAudioPassword_ : iceVideoPassword_;
}

namespace {

uint32_t lookupOr(const std::map<uint32_t, uint32_t>& map, uint32_t key) {
  const auto it = map.find(key);
  return it == map.end() ? key : it->second;
}

}  // namespace

// Both media share one map each way: payload types are unique per description.
uint32_t SdpInfo::getAudioInternalPT(uint32_t externalPT) const { return lookupOr(outInPTMap, externalPT); }
uint32_t SdpInfo::getVideoInternalPT(uint32_t externalPT) const { return lookupOr(outInPTMap, externalPT); }
uint32_t SdpInfo::getAudioExternalPT(uint32_t internalPT) const { return lookupOr(inOutPTMap, internalPT); }
uint32_t SdpInfo::getVideoExternalPT(uint32_t internalPT) const { return lookupOr(inOutPTMap, internalPT); }

RtpMap* SdpInfo::getCodecByExternalPayloadType(uint32_t pt) {
  for (RtpMap& codec : payloadVector) {
    if (codec.payload_type == pt) return &codec;
  }
  return nullptr;
}

RtpMap* SdpInfo::getCodecByName(const std::string& name, uint32_t clockRate) {
  for (RtpMap& codec : internalPayloadVector_) {
    if (codec.encoding_name == name && codec.clock_rate == clockRate) return &codec;
  }
  return nullptr;
}

bool SdpInfo::supportPayloadType(uint32_t pt) const {
  if (inOutPTMap.find(pt) == inOutPTMap.end()) return false;
  return std::any_of(payloadVector.begin(), payloadVector.end(), [&](const RtpMap& codec) {
    const auto it = inOutPTMap.find(codec.payload_type);
    return it != inOutPTMap.end() && it->second == pt;
  });
}

bool SdpInfo::supportCodecByName(const std::string& name, uint32_t clockRate) {
  const RtpMap* codec = getCodecByName(name, clockRate);
  return codec != nullptr && supportPayloadType(codec->payload_type);
}

void SdpInfo::updateSupportedExtensionMap(const std::vector<ExtMap>& extMap) { supported_ext_map_ = extMap; }

bool SdpInfo::isValidExtension(const std::string& uri) const {
  return std::any_of(supported_ext_map_.begin(), supported_ext_map_.end(),
                     [&](const ExtMap& ext) { return ext.uri == uri; });
}

std::vector<ExtMap> SdpInfo::getExtensionMap(MediaType media) const {
  std::vector<ExtMap> result;
  for (const ExtMap& ext : extMapVector) {
    if (ext.mediaType == media && isValidExtension(ext.uri)) result.push_back(ext);
  }
  return result;
}

void SdpInfo::gen_random(char* s, int len) {
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
  int i = 0;
  for (; i < len; ++i) s[i] = kAlphabet[std::rand() % kAlphabetSize];
  s[i] = '\0';
}

// ---------------------------------------------------------------------------
// Negotiation

namespace {

constexpr const char* kRtx = "rtx";

// Encoding names are media subtype names, which ignore case (RFC 4855,
// section 3). NOTE: GStreamer's webrtcbin answers an offered "opus" with
// "OPUS".
bool sameEncodingName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Feedback both sides name: the configured order wins; a value the peer lists
// twice is taken twice.
std::vector<std::string> intersectFeedback(const std::vector<std::string>& configured,
                                           const std::vector<std::string>& offered) {
  std::vector<std::string> result;
  for (const std::string& value : configured) {
    const auto count = std::count(offered.begin(), offered.end(), value);
    result.insert(result.end(), static_cast<size_t>(count), value);
  }
  return result;
}

// An offered RTX codec fits a configured one when its "apt" names a peer
// codec that was accepted for the configured codec's "apt". Without a
// configured "apt", any offered RTX fits whose "apt" names an accepted codec.
bool rtxAptMatches(const RtpMap& configured, const RtpMap& offered,
                   const std::map<uint32_t, uint32_t>& acceptedPeerToConfigured) {
  const auto offeredApt = offered.format_parameters.find("apt");
  if (offeredApt == offered.format_parameters.end()) return false;
  const auto target =
      acceptedPeerToConfigured.find(static_cast<uint32_t>(std::strtoul(offeredApt->second.c_str(), nullptr, 10)));
  if (target == acceptedPeerToConfigured.end()) return false;
  const auto configuredApt = configured.format_parameters.find("apt");
  return configuredApt == configured.format_parameters.end() ||
         std::strtoul(configuredApt->second.c_str(), nullptr, 10) == target->second;
}

}  // namespace

// Matches one configured codec against every parsed codec (step 3 of the
// negotiation) and appends the accepted ones to payloadVector.
void SdpInfo::matchCodec(const RtpMap& configured, std::map<uint32_t, uint32_t>& acceptedPeerToConfigured) {
  // The accepted match the peer lists first: the only one that may name the
  // configured codec's outgoing payload type, so that nothing is ever sent
  // with a payload type the answer lacks.
  const RtpMap* firstAccepted = nullptr;
  int firstAcceptedOrder = 0;
  for (const auto& entry : payload_parsed_map_) {
    const RtpMap& offered = entry.second;
    const auto order = parsed_order_map.find(offered.payload_type);
    if (!sameEncodingName(offered.encoding_name, configured.encoding_name) ||
        offered.clock_rate != configured.clock_rate || order == parsed_order_map.end()) {
      continue;
    }
    RtpMap negotiated = offered;
    negotiated.channels = configured.channels;
    outInPTMap[offered.payload_type] = configured.payload_type;
    negotiated.feedback_types = intersectFeedback(configured.feedback_types, offered.feedback_types);

    bool accepted;
    if (configured.encoding_name == kRtx) {
      // Each side numbers "apt" in its own payload types: the peer's must
      // name a codec accepted for the configured one. The peer's numbering
      // is kept, as the answer uses the peer's payload types.
      accepted = rtxAptMatches(configured, offered, acceptedPeerToConfigured);
    } else {
      std::map<std::string, std::string> common;
      if (configured.format_parameters.size() == offered.format_parameters.size()) {
        for (const auto& param : configured.format_parameters) {
          const auto it = offered.format_parameters.find(param.first);
          if (it != offered.format_parameters.end() && it->second == param.second) common.insert(param);
        }
      }
      accepted = configured.format_parameters.empty() || common.size() == offered.format_parameters.size();
      if (!common.empty()) negotiated.format_parameters = std::move(common);
    }
    if (!accepted) continue;

    acceptedPeerToConfigured[offered.payload_type] = configured.payload_type;
    if (firstAccepted == nullptr || order->second < firstAcceptedOrder) {
      firstAccepted = &offered;
      firstAcceptedOrder = order->second;
    }
    if (negotiated.media_type == VIDEO_TYPE) {
      ++videoCodecs;
    } else {
      ++audioCodecs;
    }
    payloadVector.push_back(std::move(negotiated));
  }
  if (firstAccepted != nullptr) inOutPTMap[configured.payload_type] = firstAccepted->payload_type;
}

bool SdpInfo::postProcessInfo() {
  // 1. Credentials: a section without its own takes the other's.
  if (iceVideoUsername_.empty() && iceAudioUsername_.empty()) {
    ELOG_ERROR("No valid credentials for ICE");
    return false;
  }
  if (iceVideoUsername_.empty()) {
    iceVideoUsername_ = iceAudioUsername_;
    iceVideoPassword_ = iceAudioPassword_;
  } else if (iceAudioUsername_.empty()) {
    iceAudioUsername_ = iceVideoUsername_;
    iceAudioPassword_ = iceVideoPassword_;
  }

  // 2. Candidates carry the bundle flag and the credentials of their media.
  for (CandidateInfo& candidate : candidateVector_) {
    candidate.isBundle = isBundle;
    const bool video = candidate.mediaType == VIDEO_TYPE;
    candidate.username = video ? iceVideoUsername_ : iceAudioUsername_;
    candidate.password = video ? iceVideoPassword_ : iceAudioPassword_;
  }

  // 3. Codec matching: configured codecs in configured order against the
  // peer's codecs in ascending payload type. RTX codecs come last: whether
  // one is accepted depends on the codec its "apt" names.
  std::map<uint32_t, uint32_t> acceptedPeerToConfigured;
  for (const bool rtxPass : {false, true}) {
    for (const RtpMap& configured : internalPayloadVector_) {
      if ((configured.encoding_name == kRtx) == rtxPass) matchCodec(configured, acceptedPeerToConfigured);
    }
  }

  // 4. The peer's m-line order; stable, so equal positions keep configured order.
  std::stable_sort(payloadVector.begin(), payloadVector.end(), [this](const RtpMap& a, const RtpMap& b) {
    return parsed_order_map.at(a.payload_type) < parsed_order_map.at(b.payload_type);
  });
  return true;
}

void SdpInfo::createOfferSdp(bool video, bool audio, bool bundle) {
  payloadVector = internalPayloadVector_;
  isBundle = bundle;
  profile = SAVPF;
  isRtcpMux = true;
  if (audio) audioSdpMLine = 0;
  if (video) videoSdpMLine = audio ? 1 : 0;
  videoCodecs = static_cast<int>(std::count_if(payloadVector.begin(), payloadVector.end(),
                                               [](const RtpMap& c) { return c.media_type == VIDEO_TYPE; }));
  audioCodecs = static_cast<int>(std::count_if(payloadVector.begin(), payloadVector.end(),
                                               [](const RtpMap& c) { return c.media_type == AUDIO_TYPE; }));
  hasVideo = video;
  hasAudio = audio;
  videoDirection = SENDRECV;
  audioDirection = SENDRECV;
  // NOTE: a browser bundles only the sections that carry mids listed in the
  // group: with a bare group line it answers unbundled, one transport per
  // section, while the connection runs a single transport.
  if (bundle) {
    bundleTags.clear();
    if (audio) bundleTags.emplace_back("audio", AUDIO_TYPE);
    if (video) bundleTags.emplace_back("video", VIDEO_TYPE);
  }
}

void SdpInfo::setOfferSdp(std::shared_ptr<SdpInfo> offer) {
  videoCodecs = offer->videoCodecs;
  audioCodecs = offer->audioCodecs;
  payloadVector = offer->payloadVector;
  isBundle = offer->isBundle;
  profile = offer->profile;
  isRtcpMux = offer->isRtcpMux;
  videoSdpMLine = offer->videoSdpMLine;
  audioSdpMLine = offer->audioSdpMLine;
  inOutPTMap = offer->inOutPTMap;
  outInPTMap = offer->outInPTMap;
  hasVideo = offer->hasVideo;
  hasAudio = offer->hasAudio;
  bundleTags = offer->bundleTags;
  extMapVector = offer->extMapVector;
  rids_ = offer->rids_;
  rejectedSections = offer->rejectedSections;
  for (Rid& rid : rids_) rid.direction = reverse(rid.direction);
  const auto mirror = [](StreamDirection d) { return d == SENDONLY ? RECVONLY : d == RECVONLY ? SENDONLY : d; };
  videoDirection = mirror(offer->videoDirection);
  audioDirection = mirror(offer->audioDirection);
}

}  // namespace ferux
