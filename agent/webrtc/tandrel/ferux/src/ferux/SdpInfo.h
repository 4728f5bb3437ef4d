// The SDP model of one description of a peer connection (RFC 4566, RFC 8829
// offer/answer as far as browsers need it): its records, the line-scanning
// parser, codec and header-extension negotiation, and the writer.
//
// A connection keeps two of them: the remote description, parsed from the
// peer's text, and the local description, made by createOfferSdp or mirrored
// from the remote offer by setOfferSdp and written with getSdp.
//
// Text is read as CRLF text and written with LF line ends.
//
// Threading: no lock. The owning connection serialises all access to one
// instance (parse, negotiate, write) on its own threads.
//
// SECRETS: the model holds the peer's ICE password and SDES keys. Nothing
// here logs them or the texts that carry them.
#ifndef FERUX_SDPINFO_H_
#define FERUX_SDPINFO_H_

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "logger.h"

namespace ferux {

enum MediaType : int32_t { VIDEO_TYPE = 0, AUDIO_TYPE = 1, OTHER = 2 };
enum StreamDirection : int32_t { SENDRECV = 0, SENDONLY = 1, RECVONLY = 2 };
enum HostType : int32_t { HOST = 0, SRFLX = 1, PRFLX = 2, RELAY = 3 };
enum Profile : int32_t { AVPF = 0, SAVPF = 1 };
enum DtlsRole : int32_t { ACTPASS = 0, ACTIVE = 1, PASSIVE = 2 };
enum RidDirection : int32_t { SEND = 0, RECV = 1 };

// One SDES "a=crypto:" line.
struct CryptoInfo {
  int tag = 0;
  std::string cipherSuite;
  std::string keyParams;  // secret: the text after "inline:"
  MediaType mediaType = OTHER;
};

// One ICE candidate (RFC 8445 / RFC 8839 candidate attribute).
struct CandidateInfo {
  bool isBundle = false;  // the description that holds it uses BUNDLE
  int tag = 0;
  uint32_t priority = 0;
  uint32_t componentId = 0;  // 1 RTP, 2 RTCP
  std::string foundation;
  std::string hostAddress;
  std::string rAddress;  // related address of srflx and relay candidates
  int hostPort = 0;
  int rPort = 0;
  std::string netProtocol;  // "udp" or "UDP", as written
  HostType hostType = HOST;
  std::string transProtocol;  // carried only
  std::string username;       // ICE credentials of the candidate's media
  std::string password;       // secret
  MediaType mediaType = OTHER;
  std::string sdp;      // the line it was parsed from
  int generation = -1;  // -1: none
};

// One identification tag of the BUNDLE group (RFC 8843).
struct BundleTag {
  BundleTag(std::string id, MediaType mediaType) : id(std::move(id)), mediaType(mediaType) {}
  std::string id;
  MediaType mediaType;  // OTHER until an "a=mid" of that id is met
};

// One codec.
struct RtpMap {
  uint32_t payload_type = 0;
  std::string encoding_name;  // negotiated without regard to case
  uint32_t clock_rate = 0;
  MediaType media_type = OTHER;
  uint32_t channels = 0;
  std::vector<std::string> feedback_types;
  // Sorted by key; a parameter without '=' is held under "none".
  std::map<std::string, std::string> format_parameters;
};

// One RTP header extension (RFC 8285).
struct ExtMap {
  ExtMap(uint32_t value, std::string uri) : value(value), uri(std::move(uri)) {}
  uint32_t value;  // the extension id
  std::string uri;
  StreamDirection direction = SENDRECV;  // carried only
  std::string parameters;                // carried only
  MediaType mediaType = OTHER;
};

// One simulcast restriction id (RFC 8851).
struct Rid {
  std::string id;
  RidDirection direction = SEND;
};

bool operator==(const Rid& a, const Rid& b);
std::ostream& operator<<(std::ostream& os, RidDirection direction);  // "send" / "recv"
RidDirection reverse(RidDirection direction);

// A media section of the remote offer that this system does not carry (a
// data channel, for instance). The answer keeps it in place, rejected.
struct RejectedSection {
  int mLine = -1;               // index of its m-line among all m-lines
  std::string media;            // the media word of its m-line, e.g. "application"
  std::string protoAndFormats;  // the m-line text after the port
  std::string mid;              // its "a=mid:" value, empty when none
};

class SdpInfo {
  DECLARE_LOGGER();

 public:
  explicit SdpInfo(std::vector<RtpMap> supported);
  SdpInfo(const SdpInfo&) = default;
  SdpInfo& operator=(const SdpInfo&) = default;
  virtual ~SdpInfo();

  // Parsing. initWithSdp empties the parsed collections and returns
  // processSdp. The result is false only when no ICE credentials were found
  // at all: malformed lines are refused one by one and the rest of the text
  // is still read, so false does not mean "garbage" and true does not mean
  // "valid SDP". `media` ("audio", "video" or anything else) names the media
  // of the lines before the first m-line (a trickled candidate line).
  bool initWithSdp(const std::string& sdp, const std::string& media);
  bool processSdp(const std::string& sdp, const std::string& media);
  // Reads one candidate from the split line (element 0 empty, 1 the
  // foundation); true when it was appended to candidateVector_.
  bool processCandidate(const std::vector<std::string>& pieces, MediaType mediaType, std::string line);

  // Negotiation.
  bool postProcessInfo();
  void createOfferSdp(bool video, bool audio, bool bundle);
  void setOfferSdp(std::shared_ptr<SdpInfo> offer);

  // Writing. getSdp changes nothing but draws a new random token per call.
  std::string getSdp();
  std::string stringifyCandidate(const CandidateInfo& candidate);

  // Accessors.
  std::string addCandidate(const CandidateInfo& info);
  void addCrypto(const CryptoInfo& info);
  std::vector<CandidateInfo>& getCandidateInfos() { return candidateVector_; }
  std::vector<CryptoInfo>& getCryptoInfos() { return cryptoVector_; }
  std::vector<RtpMap>& getPayloadInfos() { return payloadVector; }
  const std::vector<Rid>& rids() const { return rids_; }
  void setCredentials(const std::string& username, const std::string& password, MediaType media);
  std::string getUsername(MediaType media) const;
  std::string getPassword(MediaType media) const;
  uint32_t getAudioInternalPT(uint32_t externalPT) const;
  uint32_t getVideoInternalPT(uint32_t externalPT) const;
  uint32_t getAudioExternalPT(uint32_t internalPT) const;
  uint32_t getVideoExternalPT(uint32_t internalPT) const;
  RtpMap* getCodecByExternalPayloadType(uint32_t pt);
  RtpMap* getCodecByName(const std::string& name, uint32_t clockRate);
  bool supportPayloadType(uint32_t pt) const;
  bool supportCodecByName(const std::string& name, uint32_t clockRate);
  void updateSupportedExtensionMap(const std::vector<ExtMap>& extMap);
  bool isValidExtension(const std::string& uri) const;
  std::vector<ExtMap> getExtensionMap(MediaType media) const;
  // Writes `len` characters of [0-9A-Za-z] (drawn with rand()) and a zero
  // byte; `s` must hold len + 1 bytes (1 byte when len < 1).
  void gen_random(char* s, int len);

  // The model, public: transports, the connection, the payload-type handler
  // and the header-extension processor read and write it directly.
  std::map<std::string, uint32_t> audio_ssrc_map;
  std::map<std::string, std::vector<uint32_t>> video_ssrc_map;
  std::map<std::string, std::map<uint32_t, uint32_t>> video_rtx_ssrc_map;
  bool isBundle = false;
  bool hasAudio = false;
  bool hasVideo = false;
  bool isRtcpMux = false;
  StreamDirection videoDirection = SENDRECV;
  StreamDirection audioDirection = SENDRECV;
  Profile profile = SAVPF;
  bool isFingerprint = false;
  // As parsed from the peer's line, it keeps the line's trailing CR; the
  // connection strips it before comparing with the peer certificate.
  std::string fingerprint;
  DtlsRole dtlsRole = ACTPASS;
  std::map<uint32_t, uint32_t> inOutPTMap;  // configured PT -> peer's PT
  std::map<uint32_t, uint32_t> outInPTMap;  // peer's PT -> configured PT
  std::vector<RtpMap> payloadVector;        // negotiated codecs, peer's PTs and order
  std::vector<BundleTag> bundleTags;
  std::vector<ExtMap> extMapVector;
  int videoSdpMLine = -1;
  int audioSdpMLine = -1;
  int videoCodecs = 0;
  int audioCodecs = 0;
  uint32_t videoBandwidth = 0;  // kbit/s of the video section's "b=AS:"
  std::vector<CandidateInfo> candidateVector_;
  std::vector<CryptoInfo> cryptoVector_;
  std::vector<RtpMap> internalPayloadVector_;  // configured codecs
  std::string iceVideoUsername_;
  std::string iceAudioUsername_;
  std::string iceVideoPassword_;  // secret
  std::string iceAudioPassword_;  // secret
  std::map<uint32_t, RtpMap> payload_parsed_map_;
  std::vector<ExtMap> supported_ext_map_;
  std::vector<Rid> rids_;
  std::map<uint32_t, int> parsed_order_map;       // PT -> position over all m-lines
  std::vector<RejectedSection> rejectedSections;  // answered with port 0, in place

 private:
  void matchCodec(const RtpMap& configured, std::map<uint32_t, uint32_t>& acceptedPeerToConfigured);
};

}  // namespace ferux

#endif  // FERUX_SDPINFO_H_
