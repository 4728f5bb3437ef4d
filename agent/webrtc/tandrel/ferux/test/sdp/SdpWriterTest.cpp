// The writer's layout rules on small hand-built descriptions.
#include <gtest/gtest.h>

#include "SdpTestSupport.h"

namespace ferux {
namespace {

using sdptest::codec;
using sdptest::maskToken;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa". The tests pass whole line beginnings such as "a=mid:", which cannot
// overlap, so there the result is the number of such lines.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The related address and port are filled in for every type, so the host and prflx cases can show
// that the writer leaves them out. A generation of -1 stands for none: no suffix is written for
// it, while 0 is written as "generation 0".
CandidateInfo candidate(HostType type, MediaType media, int generation = -1) {
  CandidateInfo c;
  c.foundation = "f";
  c.componentId = 1;
  c.netProtocol = "udp";
  c.priority = 7;
  c.hostAddress = "192.0.2.1";
  c.hostPort = 443;
  c.rAddress = "10.0.0.1";
  c.rPort = 9;
  c.hostType = type;
  c.mediaType = media;
  c.generation = generation;
  return c;
}

TEST(SdpWriterTest, OpeningPartOnly) {
  SdpInfo info({});
  // An exact comparison works here because the random token line appears only once isBundle is
  // set.
  EXPECT_EQ(info.getSdp(), "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=Zentravoxmedia\nt=0 0\n");
  // The flag alone brings in the group line and the msid-semantic line. With no bundle tags the
  // group line ends right after BUNDLE, without a trailing space.
  info.isBundle = true;
  EXPECT_EQ(maskToken(info.getSdp()),
            "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=Zentravoxmedia\nt=0 0\na=group:BUNDLE\na=msid-semantic: WMS TOKEN\n");
}

TEST(SdpWriterTest, AudioAndVideoSectionsLineByLine) {
  SdpInfo info({});
  info.hasAudio = info.hasVideo = true;
  info.audioSdpMLine = 0;
  info.videoSdpMLine = 1;
  info.isRtcpMux = true;
  info.isFingerprint = true;
  info.fingerprint = "AB:CD";
  info.dtlsRole = PASSIVE;
  info.audioDirection = RECVONLY;
  info.videoDirection = SENDONLY;
  // One pair stored under OTHER serves both sections: the same ufrag and pwd lines are expected
  // under audio and under video.
  info.setCredentials("u", "p", OTHER);
  // Both media share this one list and each section picks its own entries in list order, giving
  // "111 0 101" and "96 97". The channel count is written only for opus: PCMU has 1, and VP8 has 2
  // here to show that a video codec gets no "/2". The parameter named "none" is written as its
  // bare value, "0-15". Parameters sit in a std::map, so they come out sorted by key, minptime
  // before useinbandfec.
  info.payloadVector = {
      codec(111, "opus", 48000, AUDIO_TYPE, 2, {"transport-cc"}, {{"minptime", "10"}, {"useinbandfec", "1"}}),
      codec(0, "PCMU", 8000, AUDIO_TYPE, 1), codec(101, "telephone-event", 8000, AUDIO_TYPE, 1, {}, {{"none", "0-15"}}),
      codec(96, "VP8", 90000, VIDEO_TYPE, 2, {"nack", "nack pli"}),
      codec(97, "rtx", 90000, VIDEO_TYPE, 0, {}, {{"apt", "96"}})};
  // The counts are set by hand because payloadVector is filled directly; they must match its three
  // audio and two video entries.
  info.audioCodecs = 3;
  info.videoCodecs = 2;
  CryptoInfo crypto;
  crypto.tag = 1;
  crypto.cipherSuite = "AES_CM_128_HMAC_SHA1_80";
  crypto.keyParams = "K";
  // The media type decides the section: the crypto line is expected under video only, between
  // rtcp-mux and the first rtpmap.
  crypto.mediaType = VIDEO_TYPE;
  info.addCrypto(crypto);
  // Each rid gets a line of its own, and both are then joined in one simulcast line, "recv h;l".
  // They are expected at the end of the video section and not under audio.
  info.rids_ = {{"h", RECV}, {"l", RECV}};
  // The whole text is compared, so a line that moves, repeats or lands in the wrong section fails
  // the test, even if a peer would still accept it.
  EXPECT_EQ(info.getSdp(),
            "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=Zentravoxmedia\nt=0 0\n"
            "m=audio 1 UDP/TLS/RTP/SAVPF 111 0 101\n"
            "c=IN IP4 0.0.0.0\n"
            "a=rtcp:1 IN IP4 0.0.0.0\n"
            "a=ice-ufrag:u\na=ice-pwd:p\n"
            "a=fingerprint:sha-256 AB:CD\n"
            "a=setup:passive\n"
            "a=recvonly\n"
            "a=rtcp-mux\n"
            "a=rtpmap:111 opus/48000/2\n"
            "a=rtcp-fb:111 transport-cc\n"
            "a=fmtp:111 minptime=10;useinbandfec=1\n"
            "a=rtpmap:0 PCMU/8000\n"
            "a=rtpmap:101 telephone-event/8000\n"
            "a=fmtp:101 0-15\n"
            "m=video 1 UDP/TLS/RTP/SAVPF 96 97\n"
            "c=IN IP4 0.0.0.0\n"
            "a=rtcp:1 IN IP4 0.0.0.0\n"
            "a=ice-ufrag:u\na=ice-pwd:p\n"
            "a=fingerprint:sha-256 AB:CD\n"
            "a=setup:passive\n"
            "a=sendonly\n"
            "a=rtcp-mux\n"
            "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:K\n"
            "a=rtpmap:96 VP8/90000\n"
            "a=rtcp-fb:96 nack\n"
            "a=rtcp-fb:96 nack pli\n"
            "a=rtpmap:97 rtx/90000\n"
            "a=fmtp:97 apt=96\n"
            "a=rid:h recv\na=rid:l recv\n"
            "a=simulcast:recv h;l\n");
}

TEST(SdpWriterTest, CandidatesCredentialsAndFingerprintRules) {
  SdpInfo info({});
  info.hasAudio = info.hasVideo = true;
  info.fingerprint = "AB";  // isFingerprint false: not written
  // Only the video pair is set, so the audio section has no credentials of its own and shows which
  // ones the writer falls back to.
  info.iceVideoUsername_ = "vu";
  info.iceVideoPassword_ = "vp";
  info.addCandidate(candidate(HOST, VIDEO_TYPE));
  std::string text = info.getSdp();
  EXPECT_EQ(count(text, "a=candidate:"), 1u);      // video only without bundle
  EXPECT_EQ(count(text, "a=ice-ufrag:vu\n"), 2u);  // audio takes the video pair
  EXPECT_FALSE(contains(text, "fingerprint"));
  // isRtcpMux is left unset, and neither the a=rtcp line nor a=rtcp-mux may appear. The short
  // prefix covers both.
  EXPECT_FALSE(contains(text, "a=rtcp"));
  // The same object is written again after one change, so the second candidate line can come only
  // from the bundle flag.
  info.isBundle = true;
  text = info.getSdp();
  EXPECT_EQ(count(text, "a=candidate:"), 2u);  // and once more in the audio section

  // With no codecs the m= line keeps the space after the profile, and with no credentials both ICE
  // lines are still written, with empty values.
  SdpInfo empty({});
  empty.hasVideo = true;
  text = empty.getSdp();
  EXPECT_TRUE(contains(text, "\nm=video 1 UDP/TLS/RTP/SAVPF \n"));
  EXPECT_TRUE(contains(text, "\na=ice-ufrag:\na=ice-pwd:\n"));
}

TEST(SdpWriterTest, BundleGroupListsOnlyAnsweredMids) {
  SdpInfo info({});
  info.isBundle = true;
  info.hasAudio = info.hasVideo = true;
  // The third tag belongs to neither audio nor video, so "d" must show up neither in the group nor
  // as a mid line.
  info.bundleTags = {BundleTag("a", AUDIO_TYPE), BundleTag("v", VIDEO_TYPE), BundleTag("d", OTHER)};
  std::string text = info.getSdp();
  EXPECT_TRUE(contains(text, "a=group:BUNDLE a v\n"));
  EXPECT_EQ(count(text, "a=mid:"), 2u);
  EXPECT_TRUE(contains(text, "a=mid:a\n") && contains(text, "a=mid:v\n"));
  // The tag for "a" stays in bundleTags; clearing hasAudio is enough to drop it from the group.
  info.hasAudio = false;
  text = info.getSdp();
  EXPECT_TRUE(contains(text, "a=group:BUNDLE v\n"));
}

TEST(SdpWriterTest, SectionsFollowTheMLineOrder) {
  SdpInfo info({});
  info.hasAudio = info.hasVideo = true;
  // The indexes put video first and audio last, the reverse of the earlier test, and leave 1 free
  // for the rejected section. The order must therefore come from the indexes and not from the
  // media type.
  info.videoSdpMLine = 0;
  info.audioSdpMLine = 2;
  RejectedSection data;
  data.mLine = 1;
  data.media = "application";
  data.protoAndFormats = "UDP/DTLS/SCTP webrtc-datachannel";
  data.mid = "d";
  info.rejectedSections.push_back(data);
  const std::string text = info.getSdp();
  const size_t video = text.find("m=video"),
               rejected = text.find(
                   "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\n"
                   "c=IN IP4 0.0.0.0\na=mid:d\n"),
               audio = text.find("m=audio");
  // A failed find gives npos, the largest size_t, which would make the first comparison below
  // pass. The test therefore stops here if the rejected block is missing or is not written as one
  // piece.
  ASSERT_NE(rejected, std::string::npos);
  EXPECT_LT(video, rejected);
  EXPECT_LT(rejected, audio);
}

TEST(SdpWriterTest, ExtensionsOnlyConfiguredAndOfTheirMedia) {
  SdpInfo info({});
  info.hasAudio = true;
  ExtMap audio(1, "urn:a");
  audio.mediaType = AUDIO_TYPE;
  // This entry has the configured URI but is not marked as audio, so it must not reach the audio
  // section. The next one is the opposite case: marked as audio, but with a URI that is not
  // configured.
  ExtMap other(2, "urn:a");
  ExtMap unknown(3, "urn:b");
  unknown.mediaType = AUDIO_TYPE;
  info.extMapVector = {audio, other, unknown};
  // Entries are matched by URI, not by id: the configured id is 9, yet the line written keeps the
  // 1 of the description.
  info.updateSupportedExtensionMap({ExtMap(9, "urn:a")});
  const std::string text = info.getSdp();
  EXPECT_TRUE(contains(text, "a=extmap:1 urn:a\n"));
  EXPECT_EQ(count(text, "a=extmap:"), 1u);
}

TEST(SdpWriterTest, StringifyCandidate) {
  SdpInfo info({});
  // The last case casts 9, which is not a type the writer knows, and expects it to be written as
  // host. Only srflx and relay carry raddr and rport.
  const std::pair<CandidateInfo, const char*> cases[] = {
      {candidate(HOST, AUDIO_TYPE), "a=candidate:f 1 udp 7 192.0.2.1 443 typ host"},
      {candidate(HOST, AUDIO_TYPE, 0), "a=candidate:f 1 udp 7 192.0.2.1 443 typ host generation 0"},
      {candidate(SRFLX, AUDIO_TYPE), "a=candidate:f 1 udp 7 192.0.2.1 443 typ srflx raddr 10.0.0.1 rport 9"},
      {candidate(RELAY, AUDIO_TYPE, 2),
       "a=candidate:f 1 udp 7 192.0.2.1 443 typ relay raddr 10.0.0.1 rport 9 generation 2"},
      {candidate(PRFLX, AUDIO_TYPE), "a=candidate:f 1 udp 7 192.0.2.1 443 typ prflx"},
      {candidate(static_cast<HostType>(9), AUDIO_TYPE), "a=candidate:f 1 udp 7 192.0.2.1 443 typ host"},
  };
  for (const auto& c : cases) EXPECT_EQ(info.stringifyCandidate(c.first), c.second);
  // Adding a candidate returns the same line that stringifyCandidate gives and also stores the
  // candidate, hence the size of 1 below.
  EXPECT_EQ(info.addCandidate(cases[2].first), cases[2].second);
  EXPECT_EQ(info.getCandidateInfos().size(), 1u);
}

// The written text reads back into the same negotiated model.
TEST(SdpWriterTest, OwnOfferParsesBack) {
  auto offer = sdptest::makeOffer(true, true, true);
  SdpInfo peer(sdptest::configuredCodecs());
  ASSERT_TRUE(peer.initWithSdp(offer->getSdp(), ""));
  EXPECT_TRUE(peer.isBundle);
  ASSERT_EQ(peer.bundleTags.size(), 2u);
  // Audio comes before video in the bundle, although makeOffer takes its video argument first.
  EXPECT_EQ(peer.bundleTags[0].mediaType, AUDIO_TYPE);
  EXPECT_EQ(peer.bundleTags[1].mediaType, VIDEO_TYPE);
  // The credentials were set under OTHER, but after parsing they can be looked up by media type.
  EXPECT_EQ(peer.getUsername(VIDEO_TYPE), sdptest::kLocalUfrag);
  // LF text: the fingerprint keeps its last character, the final parameters lose one.
  EXPECT_EQ(peer.fingerprint, sdptest::kLocalFingerprint);
  // The four are opus, PCMU, PCMA and telephone-event, all the audio entries of configuredCodecs.
  EXPECT_EQ(peer.audioCodecs, 4);
}

}  // namespace
}  // namespace ferux
