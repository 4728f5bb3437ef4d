// The SDP model's records and accessors.
#include "SdpInfo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>

namespace ferux {
namespace {

// Fills four fields and leaves the rest as RtpMap's constructor made them, so a test that depends
// on channels, feedback types or format parameters has to set those itself.
RtpMap codec(uint32_t pt, const std::string& name, uint32_t clock, MediaType media) {
  RtpMap map;
  map.payload_type = pt;
  map.encoding_name = name;
  map.clock_rate = clock;
  map.media_type = media;
  return map;
}

TEST(SdpInfoModelTest, FreshDescriptionDefaults) {
  SdpInfo info({codec(100, "VP8", 90000, VIDEO_TYPE)});
  EXPECT_EQ(info.internalPayloadVector_.size(), 1u);
  EXPECT_FALSE(info.isBundle || info.isRtcpMux || info.hasAudio || info.hasVideo || info.isFingerprint);
  EXPECT_EQ(info.dtlsRole, ACTPASS);
  EXPECT_EQ(info.profile, SAVPF);
  EXPECT_EQ(info.videoSdpMLine, -1);
  EXPECT_EQ(info.audioSdpMLine, -1);
  // A configured codec is not yet a counted one: VP8 sits in internalPayloadVector_ while both
  // counters stay at zero until a negotiation or createOfferSdp fills them.
  EXPECT_EQ(info.videoCodecs + info.audioCodecs, 0);
  EXPECT_EQ(info.videoBandwidth, 0u);
  CandidateInfo candidate;
  EXPECT_EQ(candidate.tag, 0);
  EXPECT_EQ(candidate.generation, -1);
  EXPECT_EQ(candidate.priority, 0u);
}

TEST(SdpInfoModelTest, PayloadTypeLookupsFallBackAndNeverInsert) {
  SdpInfo info({codec(100, "VP8", 90000, VIDEO_TYPE)});
  // With no mapping the lookup returns its argument. The two empty() checks below guard against a
  // lookup through the map's operator[], which would insert a zero entry for each unknown number.
  EXPECT_EQ(info.getVideoInternalPT(96), 96u);
  EXPECT_EQ(info.getAudioExternalPT(111), 111u);
  EXPECT_FALSE(info.supportPayloadType(100));
  EXPECT_TRUE(info.inOutPTMap.empty());
  EXPECT_TRUE(info.outInPTMap.empty());

  // outInPTMap is keyed by the peer's number and inOutPTMap by the configured one. Here the peer
  // says 96 for what is configured as 100, so 96 turns into 100 inbound and 100 into 96 outbound.
  info.outInPTMap[96] = 100;
  info.inOutPTMap[100] = 96;
  info.payloadVector.push_back(codec(96, "VP8", 90000, VIDEO_TYPE));
  EXPECT_EQ(info.getVideoInternalPT(96), 100u);
  EXPECT_EQ(info.getAudioInternalPT(96), 100u);  // one map for both media
  EXPECT_EQ(info.getVideoExternalPT(100), 96u);
  // The result points into payloadVector itself, so it lasts only until that vector reallocates or
  // is cleared.
  EXPECT_EQ(info.getCodecByExternalPayloadType(96), &info.payloadVector[0]);
  EXPECT_EQ(info.getCodecByExternalPayloadType(97), nullptr);
  EXPECT_EQ(info.inOutPTMap.size(), 1u);
  EXPECT_EQ(info.outInPTMap.size(), 1u);
}

TEST(SdpInfoModelTest, CodecByNameIsExactOnNameAndClock) {
  SdpInfo info({codec(100, "VP8", 90000, VIDEO_TYPE)});
  EXPECT_NE(info.getCodecByName("VP8", 90000), nullptr);
  // This lookup is stricter than the negotiation, which accepts "vp8" from a peer for a configured
  // "VP8".
  EXPECT_EQ(info.getCodecByName("vp8", 90000), nullptr);
  EXPECT_EQ(info.getCodecByName("VP8", 8000), nullptr);
}

TEST(SdpInfoModelTest, CredentialsPerMedia) {
  SdpInfo info({});
  info.setCredentials("vu", "vp", VIDEO_TYPE);
  info.setCredentials("au", "ap", AUDIO_TYPE);
  EXPECT_EQ(info.getUsername(AUDIO_TYPE), "au");
  EXPECT_EQ(info.getPassword(VIDEO_TYPE), "vp");
  // Reading with OTHER yields the video pair, whereas writing with OTHER, as below, replaces both
  // pairs.
  EXPECT_EQ(info.getUsername(OTHER), "vu");
  info.setCredentials("both", "pw", OTHER);
  EXPECT_EQ(info.getUsername(AUDIO_TYPE), "both");
  EXPECT_EQ(info.getPassword(VIDEO_TYPE), "pw");
}

TEST(SdpInfoModelTest, ExtensionsFilterByExactUri) {
  SdpInfo info({});
  info.updateSupportedExtensionMap({ExtMap(0, "urn:ietf:params:rtp-hdrext:sdes:mid")});
  EXPECT_TRUE(info.isValidExtension("urn:ietf:params:rtp-hdrext:sdes:mid"));
  EXPECT_FALSE(info.isValidExtension("urn:ietf:params:rtp-hdrext:sdes:MID"));
  EXPECT_FALSE(info.isValidExtension("urn:ietf:params:rtp-hdrext:sdes:mid\r"));
  ExtMap video(4, "urn:ietf:params:rtp-hdrext:sdes:mid");
  video.mediaType = VIDEO_TYPE;
  // Each rejected entry fails one condition only: this one has a supported URI but the wrong media
  // type, the next has the right media type but a URI that was never configured.
  ExtMap other = video;
  other.mediaType = OTHER;
  ExtMap unknown(5, "urn:x");
  unknown.mediaType = VIDEO_TYPE;
  info.extMapVector = {video, other, unknown};
  const auto filtered = info.getExtensionMap(VIDEO_TYPE);
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0].value, 4u);
}

TEST(SdpInfoModelTest, GenRandomWritesAlphabetAndTerminator) {
  SdpInfo info({});
  char text[12];
  // The filler makes the terminator visible: index 10 holds 'X' beforehand, so strlen can give 10
  // only if the call wrote the zero there. Ten characters and a terminator fit in the 12 bytes.
  std::memset(text, 'X', sizeof(text));
  info.gen_random(text, 10);
  EXPECT_EQ(std::strlen(text), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(text[i]))) << i;
  info.gen_random(text, 0);
  EXPECT_EQ(text[0], '\0');
  // Puts a non-zero byte back, so the terminator expected for a negative length cannot be the one
  // left by the call with length 0.
  text[0] = 'X';
  info.gen_random(text, -3);
  EXPECT_EQ(text[0], '\0');
}

TEST(SdpInfoModelTest, RidHelpers) {
  EXPECT_EQ(reverse(SEND), RECV);
  EXPECT_EQ(reverse(RECV), SEND);
  std::ostringstream os;
  os << SEND << "," << RECV;
  EXPECT_EQ(os.str(), "send,recv");
  // The extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_TRUE((Rid{"h", SEND} == Rid{"h", SEND}));
  EXPECT_FALSE((Rid{"h", SEND} == Rid{"h", RECV}));
  EXPECT_FALSE((Rid{"h", SEND} == Rid{"l", SEND}));
}

TEST(SdpInfoModelTest, CopyIsMemberWise) {
  SdpInfo info({codec(100, "VP8", 90000, VIDEO_TYPE)});
  info.isBundle = true;
  info.audio_ssrc_map["s"] = 7;
  info.video_rtx_ssrc_map["s"][1] = 2;
  info.bundleTags.emplace_back("0", AUDIO_TYPE);
  info.rids_.push_back({"h", RECV});
  info.setCredentials("u", "p", OTHER);
  SdpInfo copy(info);
  EXPECT_TRUE(copy.isBundle);
  EXPECT_EQ(copy.audio_ssrc_map, info.audio_ssrc_map);
  EXPECT_EQ(copy.video_rtx_ssrc_map, info.video_rtx_ssrc_map);
  EXPECT_EQ(copy.rids(), info.rids());
  EXPECT_EQ(copy.getPassword(AUDIO_TYPE), "p");
  EXPECT_EQ(copy.bundleTags.at(0).id, "0");
  EXPECT_EQ(copy.internalPayloadVector_.at(0).encoding_name, "VP8");
}

}  // namespace
}  // namespace ferux
