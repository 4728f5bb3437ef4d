// The SDP line scanner: every line is searched for a fixed set of keys and
// each key found runs its own small extraction. Built for CRLF text: values
// that end a line and are taken whole keep the CR, values whose last
// character is dropped expect it to be the CR.
//
// Every line is outside input. An extraction that needs an element the line
// does not have refuses the line (logged at debug level, never its text) and
// the scan goes on with the next line.
#include <cstdlib>

#include "SdpInfo.h"
#include "StringUtil.h"

namespace ferux {

using stringutil::splitOneOf;

namespace {

// Unsigned decimal from the start of the text, as strtoul reads it, cut to 32 bits.
uint32_t toNumber(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

bool has(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

void dropLastChar(std::string& text) {
  if (!text.empty()) text.pop_back();
}

MediaType mediaFromName(const std::string& media) {
  if (media == "audio") return AUDIO_TYPE;
  if (media == "video") return VIDEO_TYPE;
  return OTHER;
}

}  // namespace

// The running state of one scan.
struct SdpScan {
  SdpInfo& info;
  const log4cxx::LoggerPtr& logger;
  MediaType media;
  int mLine = -1;
  // Inside a section that is neither audio nor video: its attributes belong
  // to no media of the model; only its mid is kept for the rejected answer.
  bool inOtherSection = false;

  void refuse(const char* what) { ELOG_DEBUG("Ignoring malformed %s line", what); }

  void line(const std::string& line);
  void otherMediaLine(const std::string& line);
  void fingerprint(const std::string& line);
  void setup(const std::string& line);
  void group(const std::string& line);
  void mediaLine(const std::string& line);
  void candidate(const std::string& line);
  void crypto(const std::string& line);
  void credential(const std::string& line, std::string& video, std::string& audio, const char* what);
  void mid(const std::string& line);
  void rid(const std::string& line);
  void rtpmap(const std::string& line);
  void extmap(const std::string& line);
  void rtcpFb(const std::string& line);
  void fmtp(const std::string& line);
  void bandwidth(const std::string& line);
};

void SdpScan::line(const std::string& line) {
  const bool video = has(line, "m=video");
  const bool audio = has(line, "m=audio");
  if (!video && !audio && line.compare(0, 2, "m=") == 0) {
    otherMediaLine(line);
    return;
  }
  if (inOtherSection && !video && !audio) {
    if (has(line, "a=mid")) mid(line);
    return;
  }

  if (has(line, "a=rtcp-mux")) info.isRtcpMux = true;
  const bool recvonly = has(line, "a=recvonly");
  const bool sendonly = !recvonly && has(line, "a=sendonly");
  if (recvonly || sendonly || has(line, "a=sendrecv")) {
    const StreamDirection direction = recvonly ? RECVONLY : sendonly ? SENDONLY : SENDRECV;
    (media == AUDIO_TYPE ? info.audioDirection : info.videoDirection) = direction;
  }
  if (has(line, "SAVPF")) info.profile = SAVPF;
  if (has(line, "a=fingerprint")) fingerprint(line);
  if (has(line, "a=setup:")) setup(line);
  if (has(line, "a=group:")) group(line);
  if (video || audio) mediaLine(line);
  if (has(line, "a=candidate:")) candidate(line);
  if (has(line, "a=crypto:")) crypto(line);
  if (has(line, "a=ice-ufrag")) credential(line, info.iceVideoUsername_, info.iceAudioUsername_, "a=ice-ufrag");
  if (has(line, "a=ice-pwd")) credential(line, info.iceVideoPassword_, info.iceAudioPassword_, "a=ice-pwd");
  if (has(line, "a=mid")) mid(line);
  if (has(line, "a=rid")) rid(line);
  if (has(line, "a=rtpmap:")) rtpmap(line);
  if (has(line, "a=extmap:")) extmap(line);
  if (has(line, "a=rtcp-fb:")) rtcpFb(line);
  if (has(line, "a=fmtp:")) fmtp(line);
  if (has(line, "b=AS:")) bandwidth(line);
}

// "m=application 9 UDP/DTLS/SCTP webrtc-datachannel": counted, kept for a
// rejected answer, and its attributes are filed under no media.
void SdpScan::otherMediaLine(const std::string& line) {
  ++mLine;
  media = OTHER;
  inOtherSection = true;
  RejectedSection section;
  section.mLine = mLine;
  std::string text = line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const size_t mediaEnd = text.find(' ');
  section.media = text.substr(2, mediaEnd == std::string::npos ? std::string::npos : mediaEnd - 2);
  if (mediaEnd != std::string::npos) {
    const size_t portEnd = text.find(' ', mediaEnd + 1);
    if (portEnd != std::string::npos) section.protoAndFormats = text.substr(portEnd + 1);
  }
  info.rejectedSections.push_back(std::move(section));
}

void SdpScan::fingerprint(const std::string& line) {
  const auto parts = splitOneOf(line, ":", 1);
  if (parts.size() < 2) return refuse("a=fingerprint");
  const auto words = splitOneOf(parts[1], " ");
  if (words.size() < 2) return refuse("a=fingerprint");
  // Kept as read, with the CR of a CRLF line; the connection strips it
  // before it compares the value with the peer certificate.
  info.fingerprint = words[1];
  info.isFingerprint = true;
}

void SdpScan::setup(const std::string& line) {
  const auto parts = splitOneOf(line, ":", 1);
  if (parts.size() < 2) return refuse("a=setup");
  if (has(parts[1], "passive")) {
    info.dtlsRole = PASSIVE;
  } else if (has(parts[1], "active")) {
    info.dtlsRole = ACTIVE;
  } else {
    info.dtlsRole = ACTPASS;
  }
}

void SdpScan::group(const std::string& line) {
  const auto parts = splitOneOf(line, ": \r\n", 10);
  if (parts.size() < 2) return refuse("a=group");
  if (parts[1] == "BUNDLE") info.isBundle = true;
  for (size_t i = 2; i < parts.size(); ++i) info.bundleTags.emplace_back(parts[i], OTHER);
}

void SdpScan::mediaLine(const std::string& line) {
  const bool audio = has(line, "m=audio");
  inOtherSection = false;
  if (has(line, "m=video")) {
    info.videoSdpMLine = ++mLine;
    info.hasVideo = true;
    if (!audio) media = VIDEO_TYPE;
  }
  if (audio) {
    info.audioSdpMLine = ++mLine;
    info.hasAudio = true;
    media = AUDIO_TYPE;
  }
  const auto parts = splitOneOf(line, " ");
  for (size_t i = 3; i < parts.size(); ++i) {
    // A repeated payload type keeps its first position.
    info.parsed_order_map.emplace(toNumber(parts[i]), static_cast<int>(info.parsed_order_map.size()));
  }
}

void SdpScan::candidate(const std::string& line) {
  auto pieces = splitOneOf(line, " ");
  const auto first = splitOneOf(pieces.empty() ? std::string() : pieces[0], ":");
  if (first.size() < 2) return refuse("a=candidate");
  pieces[0] = first[1];
  pieces.insert(pieces.begin(), std::string());
  if (!info.processCandidate(pieces, media, line)) refuse("a=candidate");
}

bool SdpInfo::processCandidate(const std::vector<std::string>& pieces, MediaType mediaType, std::string line) {
  if (pieces.size() < 9) return false;
  if (pieces[3] != "UDP" && pieces[3] != "udp") return false;
  if (pieces[7] != "typ") return false;
  CandidateInfo cand;
  cand.foundation = pieces[1];
  cand.componentId = toNumber(pieces[2]);
  cand.netProtocol = pieces[3];
  cand.priority = toNumber(pieces[4]);
  cand.hostAddress = pieces[5];
  cand.hostPort = static_cast<int>(toNumber(pieces[6]));
  const std::string& type = pieces[8];
  cand.hostType = type == "srflx" ? SRFLX : type == "prflx" ? PRFLX : type == "relay" ? RELAY : HOST;
  if (cand.hostType == SRFLX || cand.hostType == RELAY) {
    if (pieces.size() < 13) return false;
    cand.rAddress = pieces[10];
    cand.rPort = static_cast<int>(toNumber(pieces[12]));
  }
  // The value after the word "generation" in the layout stringifyCandidate writes.
  const size_t generationAt = cand.hostType == HOST ? 10 : 14;
  if (pieces.size() > generationAt) {
    cand.generation = static_cast<int>(toNumber(pieces[generationAt]));
  } else {
    ELOG_DEBUG("Candidate without generation");
  }
  cand.mediaType = mediaType;
  cand.sdp = std::move(line);
  candidateVector_.push_back(std::move(cand));
  return true;
}

void SdpScan::crypto(const std::string& line) {
  const auto parts = splitOneOf(line, " :");
  if (parts.size() < 5) return refuse("a=crypto");
  CryptoInfo crypto;
  crypto.cipherSuite = parts[2];
  crypto.keyParams = parts[4];
  crypto.mediaType = media;
  info.cryptoVector_.push_back(std::move(crypto));
}

void SdpScan::credential(const std::string& line, std::string& video, std::string& audio, const char* what) {
  const auto parts = splitOneOf(line, ":", 1);
  if (parts.size() < 2) return refuse(what);
  const auto value = splitOneOf(parts[1], "\r", 1);
  (media == AUDIO_TYPE ? audio : video) = value.empty() ? std::string() : value[0];
}

void SdpScan::mid(const std::string& line) {
  const auto parts = splitOneOf(line, ": \r\n", 4);
  if (inOtherSection) {
    if (parts.size() >= 2 && !info.rejectedSections.empty()) info.rejectedSections.back().mid = parts[1];
    return;
  }
  if (parts.size() < 2 || !info.isBundle) {
    ELOG_WARN("Unexpected size of a=mid element");
    return;
  }
  for (BundleTag& tag : info.bundleTags) {
    if (tag.id == parts[1]) tag.mediaType = media;
  }
}

void SdpScan::rid(const std::string& line) {
  if (media != VIDEO_TYPE) return;
  const auto parts = splitOneOf(line, ":", 2);
  if (parts.size() < 2) return refuse("a=rid");
  const size_t space = parts[1].find(' ');
  if (space == std::string::npos) return refuse("a=rid");
  const std::string word = parts[1].substr(space + 1, 4);
  Rid rid;
  rid.id = parts[1].substr(0, space);
  if (word == "send") {
    rid.direction = SEND;
  } else if (word == "recv") {
    rid.direction = RECV;
  } else {
    return refuse("a=rid");
  }
  info.rids_.push_back(std::move(rid));
}

void SdpScan::rtpmap(const std::string& line) {
  const auto parts = splitOneOf(line, " :/\n", 4);
  if (parts.size() < 4) return refuse("a=rtpmap");
  const uint32_t pt = toNumber(parts[1]);
  RtpMap& codec = info.payload_parsed_map_[pt];  // keeps feedback and parameters read before
  codec.payload_type = pt;
  codec.encoding_name = parts[2];
  codec.clock_rate = toNumber(parts[3]);
  codec.media_type = media;
}

void SdpScan::extmap(const std::string& line) {
  auto parts = splitOneOf(line, " :=", 3);
  if (parts.size() < 4) return refuse("a=extmap");
  dropLastChar(parts[3]);
  ExtMap ext(toNumber(parts[2]), parts[3]);
  ext.mediaType = media;
  info.extMapVector.push_back(std::move(ext));
}

void SdpScan::rtcpFb(const std::string& line) {
  auto parts = splitOneOf(line, " :", 2);
  if (parts.size() < 3) return refuse("a=rtcp-fb");
  const uint32_t pt = toNumber(parts[1]);
  dropLastChar(parts[2]);
  RtpMap& codec = info.payload_parsed_map_[pt];
  codec.payload_type = pt;
  codec.feedback_types.push_back(std::move(parts[2]));
}

void SdpScan::fmtp(const std::string& line) {
  auto parts = splitOneOf(line, " :;", 40);
  if (parts.size() < 3) return refuse("a=fmtp");
  const uint32_t pt = toNumber(parts[1]);
  dropLastChar(parts.back());
  RtpMap& codec = info.payload_parsed_map_[pt];
  codec.payload_type = pt;
  for (size_t i = 2; i < parts.size(); ++i) {
    // The key ends at the first '=': a value may hold more of them (the
    // padding of base64 parameter sets).
    const auto pair = splitOneOf(parts[i], "=", 1);
    if (pair.size() == 1) {
      codec.format_parameters["none"] = pair[0];
    } else if (pair.size() == 2) {
      codec.format_parameters[pair[0]] = pair[1];
    }  // empty: skipped
  }
}

void SdpScan::bandwidth(const std::string& line) {
  if (media != VIDEO_TYPE) return;
  const auto parts = splitOneOf(line, ":", 2);
  if (parts.size() < 2) return refuse("b=AS");
  info.videoBandwidth = toNumber(parts[1]);
}

bool SdpInfo::initWithSdp(const std::string& sdp, const std::string& media) {
  inOutPTMap.clear();
  outInPTMap.clear();
  payloadVector.clear();
  bundleTags.clear();
  extMapVector.clear();
  candidateVector_.clear();
  cryptoVector_.clear();
  payload_parsed_map_.clear();
  supported_ext_map_.clear();
  rids_.clear();
  parsed_order_map.clear();
  rejectedSections.clear();
  videoCodecs = 0;
  audioCodecs = 0;
  return processSdp(sdp, media);
}

bool SdpInfo::processSdp(const std::string& sdp, const std::string& media) {
  parsed_order_map.clear();
  SdpScan scan{*this, logger, mediaFromName(media)};
  // Lines end at LF only; a CR before it stays with the line.
  size_t start = 0;
  std::string line;
  while (start < sdp.size()) {
    const size_t end = sdp.find('\n', start);
    const size_t stop = end == std::string::npos ? sdp.size() : end;
    line.assign(sdp, start, stop - start);
    scan.line(line);
    start = stop + 1;
  }
  return postProcessInfo();
}

}  // namespace ferux
