// Codec matching, payload-type maps, offer creation, answer mirroring and
// extension filtering.
#include <gtest/gtest.h>

#include "SdpTestSupport.h"

namespace ferux {
namespace {

using sdptest::codec;
using Params = std::map<std::string, std::string>;

// Puts credentials ahead of every test's lines because initWithSdp returns false and negotiates
// nothing without them. They stand before the first m-line, so one pair serves whichever media
// follow.
std::string crlf(const std::vector<std::string>& lines) {
  std::string text = "a=ice-ufrag:u\r\na=ice-pwd:p\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The expectation reports a failed parse but does not end the test. The description comes back
// either way, and callers that index into payloadVector check its size first.
std::shared_ptr<SdpInfo> negotiate(std::vector<RtpMap> configured, const std::vector<std::string>& lines) {
  auto info = std::make_shared<SdpInfo>(std::move(configured));
  EXPECT_TRUE(info->initWithSdp(crlf(lines), ""));
  return info;
}

// Collects the peer's payload types in payloadVector order, so a comparison checks both which
// codecs were accepted and their order.
std::vector<uint32_t> pts(const SdpInfo& info) {
  std::vector<uint32_t> result;
  for (const RtpMap& c : info.payloadVector) result.push_back(c.payload_type);
  return result;
}

// The single configured parameter is what lets the tests below steer acceptance: an offered H264
// with packetization-mode=0 is refused, one with 1 or with no fmtp line is taken.
const RtpMap kH264A = codec(100, "H264", 90000, VIDEO_TYPE, 0, {}, {{"packetization-mode", "1"}});

// Names in any case (GStreamer answers "opus" with "OPUS"); the negotiated
// codec keeps the peer's spelling, which the answer repeats.
TEST(SdpNegotiationTest, MatchIsByNameInAnyCaseClockAndListedPayloadType) {
  // The refused rows differ from a match in one respect each: another name, a name that merely
  // starts with the configured one (VP80), another clock rate, or an rtpmap for 96 while the
  // m-line lists only 97.
  struct Case {
    RtpMap configured;
    std::vector<std::string> lines;
    const char* negotiated;  // the name, or none
  } cases[] = {
      {codec(100, "VP8", 90000, VIDEO_TYPE), {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 vp8/90000"}, "vp8"},
      {codec(111, "opus", 48000, AUDIO_TYPE), {"m=audio 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 OPUS/48000/2"}, "OPUS"},
      {codec(100, "VP8", 90000, VIDEO_TYPE), {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP9/90000"}, nullptr},
      {codec(100, "VP8", 90000, VIDEO_TYPE), {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP80/90000"}, nullptr},
      {codec(111, "opus", 48000, AUDIO_TYPE), {"m=audio 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 opus/16000"}, nullptr},
      {codec(100, "VP8", 90000, VIDEO_TYPE), {"m=video 9 UDP/TLS/RTP/SAVPF 97", "a=rtpmap:96 VP8/90000"}, nullptr},
      {codec(100, "VP8", 90000, VIDEO_TYPE), {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP8/90000"}, "VP8"},
  };
  for (const Case& c : cases) {
    auto info = negotiate({c.configured}, c.lines);
    // Must stop the test on a mismatch, since the check below reads element 0.
    ASSERT_EQ(info->payloadVector.size(), c.negotiated ? 1u : 0u) << c.lines[1];
    if (c.negotiated) {
      EXPECT_EQ(info->payloadVector[0].encoding_name, c.negotiated);
    }
  }
}

TEST(SdpNegotiationTest, ConfiguredWithoutParametersKeepsThePeersAndConfiguredChannels) {
  // The two sides use different numbers on purpose, 120 configured and 111 offered, so the lookups
  // at the end show a real translation and not the fallback that returns its argument.
  auto info = negotiate(
      {codec(120, "opus", 48000, AUDIO_TYPE, 2)},
      {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=rtpmap:111 opus/48000/2", "a=fmtp:111 minptime=10;useinbandfec=1"});
  ASSERT_EQ(info->payloadVector.size(), 1u);
  // The configured codec states no parameters, so it puts no condition on the offer and the
  // negotiated codec takes over the peer's pairs.
  EXPECT_EQ(info->payloadVector[0].format_parameters, (Params{{"minptime", "10"}, {"useinbandfec", "1"}}));
  EXPECT_EQ(info->payloadVector[0].channels, 2u);
  EXPECT_EQ(info->payloadVector[0].media_type, AUDIO_TYPE);
  EXPECT_EQ(info->audioCodecs, 1);
  EXPECT_EQ(info->getAudioInternalPT(111), 120u);
  EXPECT_EQ(info->getAudioExternalPT(120), 111u);
}

TEST(SdpNegotiationTest, ParameterRule) {
  // Once the configured codec has parameters, an offered fmtp has to match them in full. The last
  // row carries the right packetization-mode but is refused for the additional profile-level-id.
  // An offer with no fmtp at all is still accepted.
  struct Case {
    const char* fmtp;  // for the offered payload type 102, or none
    bool accepted;
  } cases[] = {
      {nullptr, true},
      {"a=fmtp:102 packetization-mode=1", true},
      {"a=fmtp:102 packetization-mode=0", false},
      {"a=fmtp:102 packetization-mode=1;profile-level-id=42e01f", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"m=video 9 UDP/TLS/RTP/SAVPF 102", "a=rtpmap:102 H264/90000"};
    if (c.fmtp) lines.push_back(c.fmtp);
    auto info = negotiate({kH264A}, lines);
    EXPECT_EQ(info->payloadVector.size(), c.accepted ? 1u : 0u) << (c.fmtp ? c.fmtp : "no fmtp");
    EXPECT_EQ(info->getVideoInternalPT(102), 100u);  // inbound map even when dropped
    // A refused codec leaves no outbound entry. getVideoExternalPT(100) would then fall back to
    // 100 itself, so this checks the map directly.
    EXPECT_EQ(info->inOutPTMap.count(100), c.accepted ? 1u : 0u);
    EXPECT_EQ(info->supportPayloadType(100), false);  // peer and configured numbers differ
  }
}

// Outgoing packets must only carry payload types the answer lists: the map
// takes the first accepted codec in the peer's order, whatever matched after.
TEST(SdpNegotiationTest, OutboundMapNamesTheFirstAcceptedCodec) {
  // The rtpmap lines keep this order in every case while the m-line changes, so a result that
  // follows the m-line cannot come from the order of the rtpmaps.
  const std::string rtpmaps[] = {"a=rtpmap:102 H264/90000", "a=rtpmap:127 H264/90000", "a=rtpmap:125 H264/90000"};
  // In the third case 102 is refused for mode 0, and 127 comes next on the m-line, so 127 is
  // expected although 125 matches too. In the fourth, 102 and 127 are refused and 125 is the only
  // one left.
  struct Case {
    const char* mline;
    std::vector<std::string> fmtps;
    uint32_t expectedOut;
  } cases[] = {
      {"m=video 9 UDP/TLS/RTP/SAVPF 102 127 125", {}, 102},
      {"m=video 9 UDP/TLS/RTP/SAVPF 127 102 125", {}, 127},
      {"m=video 9 UDP/TLS/RTP/SAVPF 102 127 125", {"a=fmtp:102 packetization-mode=0"}, 127},
      {"m=video 9 UDP/TLS/RTP/SAVPF 102 125 127",
       {"a=fmtp:125 packetization-mode=1", "a=fmtp:127 packetization-mode=0", "a=fmtp:102 packetization-mode=0"},
       125},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {c.mline, rtpmaps[0], rtpmaps[1], rtpmaps[2]};
    lines.insert(lines.end(), c.fmtps.begin(), c.fmtps.end());
    auto info = negotiate({kH264A}, lines);
    EXPECT_EQ(info->getVideoExternalPT(100), c.expectedOut) << c.mline;
    // The outbound number must also belong to an accepted codec; otherwise packets would carry a
    // payload type that the answer does not list.
    EXPECT_NE(info->getCodecByExternalPayloadType(c.expectedOut), nullptr);
    // Inbound, all three numbers lead to 100, including those whose parameters were refused.
    for (uint32_t pt : {102u, 125u, 127u}) EXPECT_EQ(info->getVideoInternalPT(pt), 100u);
  }
}

TEST(SdpNegotiationTest, FeedbackIntersectionKeepsConfiguredOrder) {
  // The peer lists goog-remb before nack, yet nack comes first in the result. "ccm fir" drops out
  // because the peer does not offer it, and "nack pli" is a separate entry that does not match
  // "nack", since whole strings are compared.
  auto info = negotiate({codec(100, "VP8", 90000, VIDEO_TYPE, 0, {"nack", "ccm fir", "goog-remb"})},
                        {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP8/90000", "a=rtcp-fb:96 goog-remb",
                         "a=rtcp-fb:96 nack", "a=rtcp-fb:96 nack pli"});
  EXPECT_EQ(info->payloadVector.at(0).feedback_types, (std::vector<std::string>{"nack", "goog-remb"}));
  // Feedback differs from format parameters here: a codec configured without any feedback gets
  // none, and the peer's list is not taken over.
  auto none = negotiate({codec(100, "VP8", 90000, VIDEO_TYPE)},
                        {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP8/90000", "a=rtcp-fb:96 nack"});
  EXPECT_TRUE(none->payloadVector.at(0).feedback_types.empty());
}

TEST(SdpNegotiationTest, OrderFollowsThePeerAndCountersCount) {
  // B is configured before A, but the peer lists A (96) before B (100), and the peer's order wins.
  // X matches nothing, so it is neither listed nor counted, which leaves two video codecs.
  auto info =
      negotiate({codec(1, "B", 90000, VIDEO_TYPE), codec(2, "A", 90000, VIDEO_TYPE), codec(3, "O", 48000, AUDIO_TYPE)},
                {"m=video 9 UDP/TLS/RTP/SAVPF 96 98 100", "a=rtpmap:96 A/90000", "a=rtpmap:98 X/90000",
                 "a=rtpmap:100 B/90000", "m=audio 9 UDP/TLS/RTP/SAVPF 50", "a=rtpmap:50 O/48000"});
  EXPECT_EQ(pts(*info), (std::vector<uint32_t>{96, 100, 50}));
  EXPECT_EQ(info->videoCodecs, 2);
  EXPECT_EQ(info->audioCodecs, 1);
  // Two configured codecs for one offered codec keep the configured order.
  auto twice = negotiate({codec(1, "A", 90000, VIDEO_TYPE, 0, {"x"}), codec(2, "A", 90000, VIDEO_TYPE)},
                         {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 A/90000", "a=rtcp-fb:96 x"});
  ASSERT_EQ(twice->payloadVector.size(), 2u);
  // Only the first configured codec has the feedback "x", so finding it on element 0 tells the two
  // otherwise equal results apart.
  EXPECT_EQ(twice->payloadVector[0].feedback_types.size(), 1u);
  EXPECT_TRUE(twice->payloadVector[1].feedback_types.empty());
}

// An RTX codec is kept when its "apt" names the peer's codec that was
// accepted for the configured "apt", in whatever numbering each side uses.
TEST(SdpNegotiationTest, RtxFollowsItsAssociatedCodec) {
  // The numbers clash with the offer's on purpose: 96 is rtx here but VP8 there, and 100 is VP8
  // here but VP9 there. The rtx entry also stands before the codec it refers to, so its acceptance
  // cannot depend on configured order.
  const std::vector<RtpMap> configured = {codec(96, "rtx", 90000, VIDEO_TYPE, 0, {}, {{"apt", "100"}}),
                                          codec(100, "VP8", 90000, VIDEO_TYPE),
                                          codec(101, "VP9", 90000, VIDEO_TYPE, 0, {}, {{"profile-id", "0"}})};
  // Peer 97 has apt=96, the peer's VP8, which was accepted for configured 100, the configured apt,
  // so 97 stays. Peer 99 has apt=98, a VP9 accepted for configured 101 and not 100, so it is
  // dropped.
  const std::vector<std::string> offer = {"m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99 100 101",
                                          "a=rtpmap:96 VP8/90000",
                                          "a=rtpmap:97 rtx/90000",
                                          "a=fmtp:97 apt=96",
                                          "a=rtpmap:98 VP9/90000",
                                          "a=fmtp:98 profile-id=0",
                                          "a=rtpmap:99 rtx/90000",
                                          "a=fmtp:99 apt=98",
                                          "a=rtpmap:100 VP9/90000",
                                          "a=fmtp:100 profile-id=2",
                                          "a=rtpmap:101 rtx/90000",
                                          "a=fmtp:101 apt=100"};
  auto info = negotiate(configured, offer);
  // 101 has the configured "apt" number, but names the peer's VP9 profile 2, not answered.
  EXPECT_EQ(pts(*info), (std::vector<uint32_t>{96, 97, 98}));
  // The kept rtx carries the peer's apt of 96 and not the configured 100, since the answer speaks
  // in the peer's numbers.
  EXPECT_EQ(info->getCodecByExternalPayloadType(97)->format_parameters, (Params{{"apt", "96"}}));
  // The meaning of 96 depends on direction: as a configured number it is rtx and goes out as 97,
  // while the peer uses 96 for VP8.
  EXPECT_EQ(info->getVideoExternalPT(96), 97u);
  EXPECT_EQ(info->getVideoInternalPT(97), 96u);
  // An accepted rtx counts as a video codec like the others: VP8, its rtx and VP9 make three.
  EXPECT_EQ(info->videoCodecs, 3);
}

TEST(SdpNegotiationTest, CreateOffer) {
  struct Case {
    bool video, audio, bundle;
    int videoLine, audioLine;
    std::vector<std::string> tags;
  } cases[] = {
      {true, true, true, 1, 0, {"audio", "video"}},
      {true, false, false, 0, -1, {}},
      {true, false, true, 0, -1, {"video"}},
      {false, true, true, -1, 0, {"audio"}},
      {true, true, false, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SdpInfo info(sdptest::configuredCodecs());
    info.createOfferSdp(c.video, c.audio, c.bundle);
    EXPECT_EQ(info.videoSdpMLine, c.videoLine);
    EXPECT_EQ(info.audioSdpMLine, c.audioLine);
    EXPECT_EQ(info.isBundle, c.bundle);
    EXPECT_TRUE(info.isRtcpMux);
    EXPECT_EQ(info.hasVideo, c.video);
    EXPECT_EQ(info.hasAudio, c.audio);
    EXPECT_EQ(info.videoDirection, SENDRECV);
    EXPECT_EQ(info.audioDirection, SENDRECV);
    // The counters and payloadVector cover the whole configured list even when one medium is left
    // out, so they do not tell which media are offered. hasVideo and hasAudio do.
    EXPECT_EQ(info.videoCodecs, 6);
    EXPECT_EQ(info.audioCodecs, 4);
    EXPECT_EQ(info.payloadVector.size(), info.internalPayloadVector_.size());
    // No peer is known yet, so there is nothing to map, and the payload type lookups return the
    // configured numbers unchanged.
    EXPECT_TRUE(info.inOutPTMap.empty() && info.extMapVector.empty() && info.rids().empty());
    std::vector<std::string> tags;
    for (const BundleTag& tag : info.bundleTags) {
      tags.push_back(tag.id);
      EXPECT_EQ(tag.mediaType, tag.id == "audio" ? AUDIO_TYPE : VIDEO_TYPE);
    }
    // Tags appear only for a bundled offer, in m-line order, with audio before video.
    EXPECT_EQ(tags, c.tags);
  }
}

TEST(SdpNegotiationTest, SetOfferMirrorsDirectionsAndRids) {
  auto offer = std::make_shared<SdpInfo>(sdptest::configuredCodecs());
  offer->audioDirection = SENDONLY;
  offer->videoDirection = SENDRECV;
  offer->rids_ = {{"h", SEND}, {"l", SEND}};
  offer->isBundle = true;
  offer->bundleTags.emplace_back("0", AUDIO_TYPE);
  offer->inOutPTMap[100] = 96;
  offer->setCredentials("peer", "secret", OTHER);
  offer->fingerprint = "AA";
  offer->dtlsRole = ACTPASS;
  SdpInfo answer({});
  // Differs from the offer's ACTPASS, so a role copied by setOfferSdp would show. The SSRC entry
  // below serves the same purpose for the maps.
  answer.dtlsRole = ACTIVE;
  answer.audio_ssrc_map["s"] = 1;
  answer.setOfferSdp(offer);
  EXPECT_EQ(answer.audioDirection, RECVONLY);
  EXPECT_EQ(answer.videoDirection, SENDRECV);
  // Directions are seen from the answering side: what the offerer sends, the answerer receives.
  // The order of the rids stays that of the offer.
  EXPECT_EQ(answer.rids(), (std::vector<Rid>{{"h", RECV}, {"l", RECV}}));
  EXPECT_TRUE(answer.isBundle);
  EXPECT_EQ(answer.bundleTags.size(), 1u);
  // The payload type map is carried over without reversal, because configured 100 still has to go
  // out under the peer's 96.
  EXPECT_EQ(answer.getVideoExternalPT(100), 96u);
  // Not copied: credentials, fingerprint, role, SSRC maps.
  EXPECT_EQ(answer.getUsername(VIDEO_TYPE), "");
  EXPECT_EQ(answer.fingerprint, "");
  EXPECT_EQ(answer.dtlsRole, ACTIVE);
  EXPECT_EQ(answer.audio_ssrc_map.size(), 1u);
  // A second answer from the same offer covers the opposite one-way case: RECVONLY turns into
  // SENDONLY, while SENDRECV above stayed as it was.
  SdpInfo recv({});
  offer->audioDirection = RECVONLY;
  recv.setOfferSdp(offer);
  EXPECT_EQ(recv.audioDirection, SENDONLY);
}

TEST(SdpNegotiationTest, AnswerAnnouncesOnlyConfiguredOfferedExtensions) {
  // No codec is configured, so nothing is negotiated; the text serves only to give each extension
  // the media type of the section it stands in.
  auto offer =
      negotiate({}, {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level",
                     "a=extmap:9 urn:x-not-configured", "m=video 9 UDP/TLS/RTP/SAVPF 96",
                     "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid"});
  SdpInfo answer({});
  answer.setOfferSdp(offer);
  // Both conditions are tested at once: toffset is configured but never offered, and
  // urn:x-not-configured is offered but not configured. Neither may reach the lists or the
  // generated text.
  answer.updateSupportedExtensionMap({ExtMap(0, "urn:ietf:params:rtp-hdrext:sdes:mid"),
                                      ExtMap(1, "urn:ietf:params:rtp-hdrext:toffset"),
                                      ExtMap(2, "urn:ietf:params:rtp-hdrext:ssrc-audio-level")});
  const auto audio = answer.getExtensionMap(AUDIO_TYPE);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].value, 1u);  // the offerer's id, not the configured one
  const auto video = answer.getExtensionMap(VIDEO_TYPE);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].uri, "urn:ietf:params:rtp-hdrext:sdes:mid");
  const std::string text = answer.getSdp();
  EXPECT_EQ(text.find("not-configured"), std::string::npos);
  EXPECT_EQ(text.find("toffset"), std::string::npos);
}

}  // namespace
}  // namespace ferux
