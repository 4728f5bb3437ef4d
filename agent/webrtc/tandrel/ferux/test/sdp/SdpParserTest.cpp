// The line scanner and the string splitter, case by case.
#include <gtest/gtest.h>

#include "SdpTestSupport.h"
#include "StringUtil.h"

namespace ferux {
namespace {

using sdptest::codec;

// CRLF text from lines.
std::string crlf(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Ignores the result of initWithSdp, so tests can inspect what was read even when it is false. The
// media argument sets which medium lines belong to before any m-line.
std::shared_ptr<SdpInfo> parse(const std::string& text, const std::string& media = "") {
  auto info = std::make_shared<SdpInfo>(sdptest::configuredCodecs());
  info->initWithSdp(text, media);
  return info;
}

TEST(StringUtilTest, SplitOneOf) {
  using stringutil::splitOneOf;
  using V = std::vector<std::string>;
  // A maxSplits of 0 means no limit; with 1, "a,b,c" splits once and the last piece keeps its
  // comma. Delimiters are a set of characters, so ": " cuts at a colon or at a space. Empty pieces
  // are kept at the start and in the middle, but a delimiter at the end adds none: "a," gives one
  // piece.
  struct Case {
    const char* text;
    const char* delims;
    size_t maxSplits;
    V expected;
  } cases[] = {
      {"a,,b", ",", 0, {"a", "", "b"}}, {",a", ",", 0, {"", "a"}}, {"a,", ",", 0, {"a"}},
      {"a,b,c", ",", 1, {"a", "b,c"}},  {"", ",", 0, {}},          {"a:b c", ": ", 0, {"a", "b", "c"}},
      {"abc", ",", 0, {"abc"}},         {",", ",", 0, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitOneOf(c.text, c.delims, c.maxSplits), c.expected) << c.text;
}

TEST(SdpParserTest, CredentialsFromOneSectionServeBoth) {
  // The video section has a candidate but no credentials. Both it and its candidate are expected
  // to end up with the audio pair.
  auto info = parse(crlf({"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=ice-ufrag:au", "a=ice-pwd:ap",
                          "a=candidate:1 1 udp 7 192.0.2.1 443 typ host", "m=video 9 UDP/TLS/RTP/SAVPF 96",
                          "a=candidate:2 1 udp 7 192.0.2.1 444 typ host"}));
  EXPECT_EQ(info->getUsername(VIDEO_TYPE), "au");
  EXPECT_EQ(info->getPassword(VIDEO_TYPE), "ap");
  ASSERT_EQ(info->candidateVector_.size(), 2u);
  for (const CandidateInfo& c : info->candidateVector_) {
    EXPECT_EQ(c.username, "au");
    EXPECT_EQ(c.password, "ap");
  }
  // Before any m-line with an empty media: the video pair.
  auto session = parse(crlf({"a=ice-ufrag:su", "a=ice-pwd:sp", "m=audio 9 UDP/TLS/RTP/SAVPF 111"}));
  EXPECT_EQ(session->iceVideoUsername_, "su");
  EXPECT_EQ(session->iceAudioUsername_, "su");  // copied by the negotiation
}

TEST(SdpParserTest, NoCredentialsIsFalseAndNegotiatesNothing) {
  // Does not use parse(), which would discard the return value under test.
  auto info = std::make_shared<SdpInfo>(sdptest::configuredCodecs());
  EXPECT_FALSE(info->initWithSdp(crlf({"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP8/90000"}), ""));
  EXPECT_TRUE(info->payloadVector.empty());
  EXPECT_TRUE(info->hasVideo);  // what was parsed stays
}

TEST(SdpParserTest, TrickledCandidateTakesPresetCredentials) {
  SdpInfo info({});
  // A trickled candidate line carries no credentials, and initWithSdp returns false when neither
  // the text nor the object has any, so they must be set first.
  info.setCredentials("u", "p", OTHER);
  // The text has neither an m-line nor a line ending: "video" supplies the media type, and the
  // last line is read without a terminator.
  ASSERT_TRUE(info.initWithSdp("a=candidate:1 1 udp 7 192.0.2.1 443 typ host generation 3", "video"));
  ASSERT_EQ(info.candidateVector_.size(), 1u);
  EXPECT_EQ(info.candidateVector_[0].mediaType, VIDEO_TYPE);
  EXPECT_EQ(info.candidateVector_[0].password, "p");
}

TEST(SdpParserTest, Candidates) {
  // The columns after stored are compared only for accepted rows; refused rows hold filler. Among
  // the accepted ones, an unknown type such as foo becomes HOST, a missing generation is -1, and
  // prflx leaves the related address empty although the line gives one. The transport may be udp
  // or UDP, but not Udp.
  struct Case {
    const char* line;
    bool stored;
    HostType type;
    int generation;
    const char* rAddress;
    int rPort;
  } cases[] = {
      {"a=candidate:1 1 udp 7 192.0.2.1 443 typ host generation 3", true, HOST, 3, "", 0},
      {"a=candidate:1 1 udp 7 192.0.2.1 443 typ host", true, HOST, -1, "", 0},
      {"a=candidate:1 1 UDP 7 192.0.2.1 443 typ foo", true, HOST, -1, "", 0},
      {"a=candidate:1 1 udp 7 192.0.2.1 443 typ srflx raddr 10.0.0.1 rport 9", true, SRFLX, -1, "10.0.0.1", 9},
      {"a=candidate:1 1 udp 7 192.0.2.1 443 typ relay raddr 10.0.0.1 rport 9 generation 2", true, RELAY, 2, "10.0.0.1",
       9},
      {"a=candidate:1 1 udp 7 192.0.2.1 443 typ prflx raddr 10.0.0.1 rport 9", true, PRFLX, -1, "", 0},
      {"a=candidate:1 1 tcp 7 192.0.2.1 443 typ host", false, HOST, 0, "", 0},
      {"a=candidate:1 1 Udp 7 192.0.2.1 443 typ host", false, HOST, 0, "", 0},
      {"a=candidate:1 1 udp 7 192.0.2.1 443 type host", false, HOST, 0, "", 0},
      // Too short for what their type needs: refused.
      {"a=candidate:1 1 udp 7 192.0.2.1 443 typ", false, HOST, 0, "", 0},
      {"a=candidate:1 1 udp 7 192.0.2.1 443 typ srflx raddr 10.0.0.1", false, HOST, 0, "", 0},
      {"a=candidate:", false, HOST, 0, "", 0},
      {"a=candidate: 1 udp 7 192.0.2.1 443 typ host", false, HOST, 0, "", 0},
      {"x a=candidate:1 1 udp 7 192.0.2.1 443 typ host", false, HOST, 0, "", 0},
  };
  for (const Case& c : cases) {
    SdpInfo info({});
    info.setCredentials("u", "p", OTHER);
    info.initWithSdp(std::string(c.line) + "\r\n", "audio");
    // Ends the test on a wrong count, because the accepted rows go on to read element 0.
    ASSERT_EQ(info.candidateVector_.size(), c.stored ? 1u : 0u) << c.line;
    if (!c.stored) continue;
    const CandidateInfo& cand = info.candidateVector_[0];
    EXPECT_EQ(cand.foundation, "1");
    EXPECT_EQ(cand.componentId, 1u);
    EXPECT_EQ(cand.priority, 7u);
    EXPECT_EQ(cand.hostAddress, "192.0.2.1");
    EXPECT_EQ(cand.hostPort, 443);
    EXPECT_EQ(cand.hostType, c.type) << c.line;
    EXPECT_EQ(cand.generation, c.generation) << c.line;
    EXPECT_EQ(cand.rAddress, c.rAddress) << c.line;
    EXPECT_EQ(cand.rPort, c.rPort) << c.line;
    EXPECT_EQ(cand.mediaType, AUDIO_TYPE);
    // The stored text is the line as received, including its carriage return, so code that
    // compares it with clean text has to allow for that.
    EXPECT_EQ(cand.sdp, std::string(c.line) + "\r");
  }
}

TEST(SdpParserTest, SetupRole) {
  const std::pair<const char*, DtlsRole> cases[] = {{"a=setup:actpass", ACTPASS},
                                                    {"a=setup:active", ACTIVE},
                                                    {"a=setup:passive", PASSIVE},
                                                    {"a=setup:holdconn", ACTPASS}};
  for (const auto& c : cases) {
    // The leading passive line moves the role away from ACTPASS, the default of a fresh
    // description. Without it, the actpass and holdconn cases would pass even if their lines were
    // ignored.
    auto info = parse(crlf({"a=setup:passive", c.first, "a=ice-ufrag:u"}));
    EXPECT_EQ(info->dtlsRole, c.second) << c.first;
  }
}

TEST(SdpParserTest, MediaLinesCountAndOrderPayloadTypes) {
  auto info = parse(crlf({"a=ice-ufrag:u", "m=audio 9 UDP/TLS/RTP/SAVPF 111 103", "a=sendonly", "b=AS:64",
                          "m=video 9 UDP/TLS/RTP/SAVPF 96 111", "a=recvonly", "b=AS:512"}));
  EXPECT_EQ(info->audioSdpMLine, 0);
  EXPECT_EQ(info->videoSdpMLine, 1);
  // Positions run on across sections, and a repeated number keeps its first one: 111 is 0 and 103
  // is 1 from the audio line, 96 is 2 from the video line, and the second 111 does not replace the
  // 0.
  EXPECT_EQ(info->parsed_order_map, (std::map<uint32_t, int>{{111, 0}, {103, 1}, {96, 2}}));
  EXPECT_EQ(info->audioDirection, SENDONLY);
  EXPECT_EQ(info->videoDirection, RECVONLY);
  EXPECT_EQ(info->videoBandwidth, 512u);
}

TEST(SdpParserTest, BundleGroupAndMids) {
  // The group line comes first and creates the tags; each a=mid then gives the tag with that id
  // the media type of its section.
  auto info = parse(crlf({"a=group:BUNDLE a b", "a=ice-ufrag:u", "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:a",
                          "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:b"}));
  EXPECT_TRUE(info->isBundle);
  ASSERT_EQ(info->bundleTags.size(), 2u);
  EXPECT_EQ(info->bundleTags[0].mediaType, AUDIO_TYPE);
  EXPECT_EQ(info->bundleTags[1].mediaType, VIDEO_TYPE);

  // Another semantics: tags, but no bundle, so mids are not applied.
  auto ls = parse(crlf({"a=group:LS a b", "a=ice-ufrag:u", "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:a"}));
  EXPECT_FALSE(ls->isBundle);
  ASSERT_EQ(ls->bundleTags.size(), 2u);
  // OTHER is the media type of a tag that no a=mid has been applied to.
  EXPECT_EQ(ls->bundleTags[0].mediaType, OTHER);

  // Ten splits: eight clean ids, the ninth holds the rest of the line.
  auto many = parse(crlf({"a=group:BUNDLE 1 2 3 4 5 6 7 8 9 10", "a=ice-ufrag:u"}));
  ASSERT_EQ(many->bundleTags.size(), 9u);
  EXPECT_EQ(many->bundleTags[7].id, "8");
  EXPECT_EQ(many->bundleTags[8].id, "9 10\r");
}

TEST(SdpParserTest, OtherSectionsAreApartAndCounted) {
  // The application section repeats kinds of lines that matter elsewhere: credentials, a
  // candidate, an rtpmap and a direction. None of them may reach the video or audio state, as the
  // checks below confirm one by one.
  auto info =
      parse(crlf({"a=group:BUNDLE d 0", "m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=ice-ufrag:du", "a=mid:d",
                  "a=candidate:1 1 udp 7 192.0.2.1 1 typ host", "a=rtpmap:96 VP8/90000", "a=sendonly",
                  "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=ice-ufrag:vu", "a=mid:0", "a=rtpmap:96 VP8/90000"}));
  EXPECT_EQ(info->videoSdpMLine, 1);
  ASSERT_EQ(info->rejectedSections.size(), 1u);
  EXPECT_EQ(info->rejectedSections[0].mLine, 0);
  EXPECT_EQ(info->rejectedSections[0].mid, "d");
  EXPECT_EQ(info->bundleTags[0].mediaType, OTHER);
  EXPECT_EQ(info->getUsername(VIDEO_TYPE), "vu");
  EXPECT_TRUE(info->candidateVector_.empty());
  EXPECT_EQ(info->videoDirection, SENDRECV);
  // The same rtpmap stands in both sections, and it must count only once, from the video section.
  EXPECT_EQ(info->payloadVector.size(), 1u);
}

TEST(SdpParserTest, Rids) {
  // Only rids of the video section are kept, so "a" is left out although it is well formed.
  // "sendonly" is read as SEND, just like "send"; a missing or unknown direction drops the line.
  auto info =
      parse(crlf({"a=ice-ufrag:u", "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=rid:a send", "m=video 9 UDP/TLS/RTP/SAVPF 96",
                  "a=rid:h sendonly", "a=rid:l recv", "a=rid:x", "a=rid:y foo", "a=rid"}));
  EXPECT_EQ(info->rids(), (std::vector<Rid>{{"h", SEND}, {"l", RECV}}));
}

// H.265 parameter sets in base64, as GStreamer's offer carries them.
constexpr char kH265Fmtp[] =
    "a=fmtp:98 sprop-pps=RAHAcYMS;sprop-sps=QgEBBAgAAAMAmAgAAAMAAFqQAKBAPCKUt0lJhf/gACAALUGBgYEAAAMAAQAAAwAeCA==";

TEST(SdpParserTest, FormatParametersAndFeedback) {
  // For 96 the rtcp-fb and fmtp lines precede the rtpmap, so the entry has to exist before its
  // name is known and must be completed, not replaced, when the rtpmap arrives.
  auto info = parse(crlf({"a=ice-ufrag:u", "m=video 9 UDP/TLS/RTP/SAVPF 96 97 100 101", "a=rtcp-fb:96 nack pli",
                          "a=fmtp:96 x=1", "a=rtpmap:96 VP8/90000", "a=fmtp:97 apt=96", "a=fmtp:101 0-15",
                          "a=fmtp:100 a=b=c;;x=1", kH265Fmtp, "a=fmtp:102", "a=rtcp-fb:103", "a=rtpmap:104 VP8"}));
  const RtpMap& vp8 = info->payload_parsed_map_.at(96);
  EXPECT_EQ(vp8.encoding_name, "VP8");  // rtpmap after rtcp-fb and fmtp keeps both
  EXPECT_EQ(vp8.feedback_types, std::vector<std::string>{"nack pli"});
  EXPECT_EQ(vp8.format_parameters.at("x"), "1");
  EXPECT_EQ(info->payload_parsed_map_.at(97).format_parameters, (std::map<std::string, std::string>{{"apt", "96"}}));
  // A parameter without '=' has no key of its own and is stored under "none".
  EXPECT_EQ(info->payload_parsed_map_.at(101).format_parameters,
            (std::map<std::string, std::string>{{"none", "0-15"}}));
  // A key ends at the first '=' (GStreamer's base64 parameter sets end in
  // padding); an empty parameter is skipped.
  EXPECT_EQ(info->payload_parsed_map_.at(100).format_parameters,
            (std::map<std::string, std::string>{{"a", "b=c"}, {"x", "1"}}));
  EXPECT_EQ(info->payload_parsed_map_.at(98).format_parameters,
            (std::map<std::string, std::string>{
                {"sprop-pps", "RAHAcYMS"},
                {"sprop-sps", "QgEBBAgAAAMAmAgAAAMAAFqQAKBAPCKUt0lJhf/gACAALUGBgYEAAAMAAQAAAwAeCA=="}}));
  // A line that lacks its value must not leave an empty entry behind: 102 has no parameters, 103
  // no feedback type and 104 no clock rate.
  EXPECT_EQ(info->payload_parsed_map_.count(102), 0u);
  EXPECT_EQ(info->payload_parsed_map_.count(103), 0u);
  EXPECT_EQ(info->payload_parsed_map_.count(104), 0u);
}

TEST(SdpParserTest, CryptoAndExtensions) {
  auto info = parse(crlf({"a=ice-ufrag:u", "m=audio 9 RTP/SAVPF 111", "a=crypto:7 AES_CM_128_HMAC_SHA1_80 inline:KEY",
                          "a=extmap:2/recvonly urn:x", "a=extmap:3", "a=crypto:1 AES"}));
  ASSERT_EQ(info->cryptoVector_.size(), 1u);
  EXPECT_EQ(info->cryptoVector_[0].tag, 0);
  EXPECT_EQ(info->cryptoVector_[0].cipherSuite, "AES_CM_128_HMAC_SHA1_80");
  EXPECT_EQ(info->cryptoVector_[0].keyParams, "KEY\r");
  EXPECT_EQ(info->cryptoVector_[0].mediaType, AUDIO_TYPE);
  // "a=extmap:3" has no URI and is dropped. In the accepted line the "/recvonly" suffix is cut
  // off, leaving the id 2.
  ASSERT_EQ(info->extMapVector.size(), 1u);
  EXPECT_EQ(info->extMapVector[0].value, 2u);
  EXPECT_EQ(info->extMapVector[0].uri, "urn:x");
}

// Lines the format does not allow: each is refused on its own, never read
// past its end, and the following line is still read.
TEST(SdpParserTest, MalformedLinesAreRefusedAndTheRestIsRead) {
  const char* lines[] = {
      "a=fingerprint:sha-256",
      "a=fingerprint",
      "a=setup",
      "a=ice-ufrag:",
      "a=ice-pwd",
      "a=crypto:1 AES",
      "a=rid",
      "a=rtpmap:96 VP8",
      "a=rtcp-fb:96",
      "a=candidate:1 1 udp",
      "a=candidate:",
      "a=group:",
      "a=group",
      "a=mid",
      "a=extmap:1",
      "a=fmtp:96",
      "b=AS",
      "m=video",
      "m=audio",
      "",
      "\r",
      "a=candidate:1 1 udp 1 1.2.3.4 5 typ srflx raddr",
      "SAVPF",
      "a=group:BUNDLE",
  };
  for (const char* line : lines) {
    SdpInfo info({});
    // The default role is ACTPASS, so presetting PASSIVE exposes a broken a=setup line that resets
    // the role.
    info.dtlsRole = PASSIVE;
    // The bad line stands between a valid m-line and the credentials. Finding "after" as the user
    // name proves that reading went on past it, and initWithSdp could not return true otherwise.
    const std::string text = std::string("m=video 9 X 96\r\n") + line + "\r\na=ice-ufrag:after\r\n";
    EXPECT_TRUE(info.initWithSdp(text, "")) << line;
    EXPECT_EQ(info.getUsername(VIDEO_TYPE), "after") << line;
    EXPECT_TRUE(info.candidateVector_.empty()) << line;
    EXPECT_TRUE(info.cryptoVector_.empty()) << line;
    EXPECT_FALSE(info.isFingerprint) << line;
    EXPECT_EQ(info.dtlsRole, PASSIVE) << line;
  }
  // Binary and unterminated text.
  SdpInfo info({});
  const char raw[] = "a=fmtp:\0\xff;;;=\nm=audio\n\na=extmap:::\na=ice-ufrag:x";
  // The text contains a zero byte, so the length is passed explicitly; building the string from
  // the pointer alone would stop after "a=fmtp:". Subtracting 1 leaves out the literal's own
  // terminator.
  const std::string junk(raw, sizeof(raw) - 1);
  EXPECT_TRUE(info.initWithSdp(junk, ""));
  EXPECT_EQ(info.getUsername(AUDIO_TYPE), "x");
}

TEST(SdpParserTest, SecondTextKeepsWhatItDoesNotSet) {
  SdpInfo info(sdptest::configuredCodecs());
  info.initWithSdp(crlf({"a=group:BUNDLE 0", "a=setup:passive", "a=ice-ufrag:u", "m=video 9 UDP/TLS/RTP/SAVPF 96",
                         "a=sendonly", "a=mid:0", "a=rtpmap:96 VP8/90000"}),
                   "");
  // The second text has only a user name, so whatever still holds afterwards comes from the first
  // text. "video" stands in for the missing m-line.
  info.initWithSdp(crlf({"a=ice-ufrag:v"}), "video");
  EXPECT_TRUE(info.isBundle);
  EXPECT_EQ(info.dtlsRole, PASSIVE);
  EXPECT_EQ(info.videoDirection, SENDONLY);
  // Tags and negotiated codecs are the exception to what is kept: each parse rebuilds them, and
  // this text has neither a group nor an rtpmap. Applying a short text to a negotiated description
  // therefore drops its codecs, while flags, role and direction survive.
  EXPECT_TRUE(info.bundleTags.empty());
  EXPECT_TRUE(info.payloadVector.empty());
}

}  // namespace
}  // namespace ferux
