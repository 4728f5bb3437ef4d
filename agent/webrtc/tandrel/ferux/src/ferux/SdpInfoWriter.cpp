// The SDP writer: a fixed layout of an opening part and one section per
// media, in the m-line order of the description (an answer must keep the
// offer's order), with LF line ends. Sections of the offer that the model
// does not carry are answered rejected in place (RFC 8829 5.3.1: port 0).
//
// The text holds the ICE password: it is never logged.
#include <algorithm>
#include <string>

#include "SdpInfo.h"

namespace ferux {

namespace {

constexpr int kTokenLength = 10;

const char* profileText(Profile profile) { return profile == SAVPF ? " UDP/TLS/RTP/SAVPF " : " RTP/AVPF "; }

const char* setupLine(DtlsRole role) {
  switch (role) {
    case ACTIVE:
      return "a=setup:active\n";
    case PASSIVE:
      return "a=setup:passive\n";
    case ACTPASS:
    default:
      return "a=setup:actpass\n";
  }
}

const char* directionLine(StreamDirection direction) {
  switch (direction) {
    case SENDONLY:
      return "a=sendonly\n";
    case SENDRECV:
      return "a=sendrecv\n";
    case RECVONLY:
      return "a=recvonly\n";
  }
  return "";
}

const char* typeWord(HostType type) {
  switch (type) {
    case SRFLX:
      return "srflx";
    case PRFLX:
      return "prflx";
    case RELAY:
      return "relay";
    case HOST:
    default:
      return "host";
  }
}

// Writes one description; holds only a reference to it for one getSdp call.
class SdpWriter {
 public:
  SdpWriter(SdpInfo& info, const log4cxx::LoggerPtr& logger) : info_(info), logger(logger) {}

  std::string write();

 private:
  void opening(const char* token);
  void audioSection();
  void videoSection();
  void rejectedSection(const RejectedSection& section);
  void mLine(const char* media, MediaType type, int count);
  void candidates(bool all, MediaType type);
  void extmaps(MediaType type);
  void mids(MediaType type);
  void cryptos(MediaType type);
  void codecs(MediaType type);
  void line(const std::string& text) {
    out_ += text;
    out_ += '\n';
  }

  SdpInfo& info_;
  const log4cxx::LoggerPtr& logger;
  std::string out_;
};

std::string SdpWriter::write() {
  out_.reserve(4096);
  char token[kTokenLength + 1];
  info_.gen_random(token, kTokenLength);
  opening(token);

  // One entry per section, written in m-line order (audio before video
  // where the indexes do not tell).
  struct Section {
    int mLine;
    int kind;  // 0 audio, 1 video, 2 rejected
    const RejectedSection* rejected;
  };
  std::vector<Section> sections;
  if (info_.hasAudio) sections.push_back({info_.audioSdpMLine, 0, nullptr});
  if (info_.hasVideo) sections.push_back({info_.videoSdpMLine, 1, nullptr});
  for (const RejectedSection& rejected : info_.rejectedSections) sections.push_back({rejected.mLine, 2, &rejected});
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& a, const Section& b) { return a.mLine < b.mLine; });
  for (const Section& section : sections) {
    if (section.kind == 0) {
      audioSection();
    } else if (section.kind == 1) {
      videoSection();
    } else {
      rejectedSection(*section.rejected);
    }
  }
  return std::move(out_);
}

void SdpWriter::opening(const char* token) {
  line("v=0");
  line("o=- 0 0 IN IP4 127.0.0.1");
  line("s=Zentravoxmedia");
  line("t=0 0");
  if (!info_.isBundle) return;
  // Only the mids of sections answered with media belong to the group.
  out_ += "a=group:BUNDLE";
  for (const BundleTag& tag : info_.bundleTags) {
    const bool accepted =
        (tag.mediaType == AUDIO_TYPE && info_.hasAudio) || (tag.mediaType == VIDEO_TYPE && info_.hasVideo);
    if (!accepted) continue;
    out_ += ' ';
    out_ += tag.id;
  }
  out_ += '\n';
  out_ += "a=msid-semantic: WMS ";
  line(token);
}

void SdpWriter::mLine(const char* media, MediaType type, int count) {
  out_ += media;
  out_ += profileText(info_.profile);
  int written = 0;
  for (const RtpMap& codec : info_.payloadVector) {
    if (codec.media_type != type) continue;
    out_ += std::to_string(codec.payload_type);
    if (++written < count) out_ += ' ';
  }
  out_ += '\n';
}

void SdpWriter::candidates(bool all, MediaType type) {
  for (const CandidateInfo& candidate : info_.candidateVector_) {
    if (all || candidate.mediaType == type) line(info_.stringifyCandidate(candidate));
  }
}

void SdpWriter::extmaps(MediaType type) {
  for (const ExtMap& ext : info_.extMapVector) {
    if (ext.mediaType == type && info_.isValidExtension(ext.uri)) {
      line("a=extmap:" + std::to_string(ext.value) + " " + ext.uri);
    }
  }
}

void SdpWriter::mids(MediaType type) {
  for (const BundleTag& tag : info_.bundleTags) {
    if (tag.mediaType == type) line("a=mid:" + tag.id);
  }
}

void SdpWriter::cryptos(MediaType type) {
  for (const CryptoInfo& crypto : info_.cryptoVector_) {
    if (crypto.mediaType == type) {
      line("a=crypto:" + std::to_string(crypto.tag) + " " + crypto.cipherSuite + " inline:" + crypto.keyParams);
    }
  }
}

void SdpWriter::codecs(MediaType type) {
  for (const RtpMap& codec : info_.payloadVector) {
    if (codec.media_type != type) continue;
    const std::string pt = std::to_string(codec.payload_type);
    out_ += "a=rtpmap:" + pt + " " + codec.encoding_name + "/" + std::to_string(codec.clock_rate);
    if (type == AUDIO_TYPE && codec.channels >= 2) out_ += "/" + std::to_string(codec.channels);
    out_ += '\n';
    for (const std::string& feedback : codec.feedback_types) line("a=rtcp-fb:" + pt + " " + feedback);
    if (codec.format_parameters.empty()) continue;
    out_ += "a=fmtp:" + pt + " ";
    bool first = true;
    for (const auto& param : codec.format_parameters) {
      if (!first) out_ += ';';
      first = false;
      if (param.first == "none") {
        out_ += param.second;
      } else {
        out_ += param.first + "=" + param.second;
      }
    }
    out_ += '\n';
  }
}

void SdpWriter::audioSection() {
  mLine("m=audio 1", AUDIO_TYPE, info_.audioCodecs);
  line("c=IN IP4 0.0.0.0");
  if (info_.isRtcpMux) line("a=rtcp:1 IN IP4 0.0.0.0");
  candidates(info_.isBundle, AUDIO_TYPE);
  if (!info_.iceAudioUsername_.empty()) {
    line("a=ice-ufrag:" + info_.iceAudioUsername_);
    line("a=ice-pwd:" + info_.iceAudioPassword_);
  } else {
    line("a=ice-ufrag:" + info_.iceVideoUsername_);
    line("a=ice-pwd:" + info_.iceVideoPassword_);
  }
  if (info_.isFingerprint) line("a=fingerprint:sha-256 " + info_.fingerprint);
  out_ += setupLine(info_.dtlsRole);
  out_ += directionLine(info_.audioDirection);
  extmaps(AUDIO_TYPE);
  if (info_.bundleTags.size() > 2) ELOG_WARN("More bundleTags than supported, expect unexpected behaviour");
  mids(AUDIO_TYPE);
  if (info_.isRtcpMux) line("a=rtcp-mux");
  cryptos(AUDIO_TYPE);
  codecs(AUDIO_TYPE);
}

void SdpWriter::videoSection() {
  mLine("m=video 1", VIDEO_TYPE, info_.videoCodecs);
  line("c=IN IP4 0.0.0.0");
  if (info_.isRtcpMux) line("a=rtcp:1 IN IP4 0.0.0.0");
  candidates(false, VIDEO_TYPE);
  line("a=ice-ufrag:" + info_.iceVideoUsername_);
  line("a=ice-pwd:" + info_.iceVideoPassword_);
  extmaps(VIDEO_TYPE);
  if (info_.isFingerprint) line("a=fingerprint:sha-256 " + info_.fingerprint);
  out_ += setupLine(info_.dtlsRole);
  out_ += directionLine(info_.videoDirection);
  mids(VIDEO_TYPE);
  if (info_.isRtcpMux) line("a=rtcp-mux");
  cryptos(VIDEO_TYPE);
  codecs(VIDEO_TYPE);
  const std::vector<Rid>& rids = info_.rids_;
  for (const Rid& rid : rids) line("a=rid:" + rid.id + (rid.direction == SEND ? " send" : " recv"));
  if (!rids.empty()) {
    out_ += rids.front().direction == SEND ? "a=simulcast:send " : "a=simulcast:recv ";
    for (size_t i = 0; i < rids.size(); ++i) {
      if (i > 0) out_ += ';';
      out_ += rids[i].id;
    }
    out_ += '\n';
  }
}

void SdpWriter::rejectedSection(const RejectedSection& section) {
  line("m=" + section.media + " 0 " + section.protoAndFormats);
  line("c=IN IP4 0.0.0.0");
  if (!section.mid.empty()) line("a=mid:" + section.mid);
}

}  // namespace

std::string SdpInfo::getSdp() { return SdpWriter(*this, logger).write(); }

std::string SdpInfo::stringifyCandidate(const CandidateInfo& candidate) {
  std::string text = "a=candidate:" + candidate.foundation + " " + std::to_string(candidate.componentId) + " " +
                     candidate.netProtocol + " " + std::to_string(candidate.priority) + " " + candidate.hostAddress +
                     " " + std::to_string(candidate.hostPort) + " typ " + typeWord(candidate.hostType);
  if (candidate.hostType == SRFLX || candidate.hostType == RELAY) {
    text += " raddr " + candidate.rAddress + " rport " + std::to_string(candidate.rPort);
  }
  if (candidate.generation >= 0) text += " generation " + std::to_string(candidate.generation);
  return text;
}

}  // namespace ferux
