// Real Chromium offers: the parsed model, and the answer text byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "SdpTestSupport.h"

namespace ferux {
namespace {

using namespace sdptest;

// Keeps the order of payloadVector, so a comparison with an expected list checks the negotiated
// order as well as the set of numbers.
std::vector<uint32_t> payloadTypes(const SdpInfo& info) {
  std::vector<uint32_t> pts;
  for (const RtpMap& codec : info.payloadVector) pts.push_back(codec.payload_type);
  return pts;
}

class SdpFixtureAnswerTest : public ::testing::TestWithParam<const char*> {};

// Runs the whole path of parse, negotiate and write. Both sides must agree to the byte, line ends
// included; only the token, which changes with each write, is masked first.
TEST_P(SdpFixtureAnswerTest, AnswerIsByteExact) {
  const std::string name = GetParam();
  auto offer = parseOffer(readFile(fixturePath(name + ".sdp")));
  const std::string expected = readFile(fixturePath(name + ".answer"));
  // Stops on an empty expectation, since an empty answer would otherwise match it and pass.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(maskToken(makeAnswer(offer)->getSdp()), expected);
}

// A new fixture needs its name in this list as well as both of its files.
INSTANTIATE_TEST_SUITE_P(ChromiumOffers, SdpFixtureAnswerTest,
                         ::testing::Values("av-bundle", "video-first", "datachannel", "simulcast"));

TEST(SdpFixtureTest, AudioVideoBundleModel) {
  // Built directly from the configured codecs, not through parseOffer, so that the result of
  // initWithSdp can be asserted before the model is examined.
  auto offer = std::make_shared<SdpInfo>(configuredCodecs());
  ASSERT_TRUE(offer->initWithSdp(readFile(fixturePath("av-bundle.sdp")), ""));
  EXPECT_TRUE(offer->isBundle);
  EXPECT_TRUE(offer->isRtcpMux);
  EXPECT_TRUE(offer->hasAudio && offer->hasVideo);
  EXPECT_EQ(offer->audioSdpMLine, 0);
  EXPECT_EQ(offer->videoSdpMLine, 1);
  EXPECT_EQ(offer->profile, SAVPF);
  EXPECT_EQ(offer->dtlsRole, ACTPASS);
  EXPECT_EQ(offer->audioDirection, SENDRECV);
  EXPECT_EQ(offer->videoDirection, SENDRECV);

  // Credentials come without the CR; the fingerprint keeps it.
  EXPECT_EQ(offer->getUsername(AUDIO_TYPE), "rO0B");
  EXPECT_EQ(offer->getUsername(VIDEO_TYPE), "rO0B");
  EXPECT_EQ(offer->getPassword(VIDEO_TYPE).find('\r'), std::string::npos);
  EXPECT_EQ(offer->getPassword(VIDEO_TYPE).size(), 24u);
  ASSERT_TRUE(offer->isFingerprint);
  // 32 hex pairs joined by 31 colons make 95 characters, and the kept CR makes 96.
  EXPECT_EQ(offer->fingerprint.size(), 32u * 3 - 1 + 1);
  EXPECT_EQ(offer->fingerprint.back(), '\r');

  ASSERT_EQ(offer->bundleTags.size(), 2u);
  EXPECT_EQ(offer->bundleTags[0].id, "0");
  EXPECT_EQ(offer->bundleTags[0].mediaType, AUDIO_TYPE);
  EXPECT_EQ(offer->bundleTags[1].id, "1");
  EXPECT_EQ(offer->bundleTags[1].mediaType, VIDEO_TYPE);

  // 8 audio and 23 video payload types; the tcp candidates are refused.
  EXPECT_EQ(offer->parsed_order_map.size(), 31u);
  // Positions count from zero over the whole text: the 8 audio types take 0 to 7, so 96, the first
  // video type, is at 8.
  EXPECT_EQ(offer->parsed_order_map.at(111), 0);
  EXPECT_EQ(offer->parsed_order_map.at(96), 8);
  ASSERT_EQ(offer->candidateVector_.size(), 2u);
  const CandidateInfo& audio = offer->candidateVector_[0];
  EXPECT_EQ(audio.mediaType, AUDIO_TYPE);
  EXPECT_EQ(audio.foundation, "1419233029");
  EXPECT_EQ(audio.priority, 2122260223u);
  EXPECT_EQ(audio.hostAddress, "127.0.0.1");
  EXPECT_EQ(audio.hostPort, 45583);
  EXPECT_EQ(audio.hostType, HOST);
  EXPECT_EQ(audio.generation, 0);
  EXPECT_TRUE(audio.isBundle);
  EXPECT_EQ(audio.username, "rO0B");
  EXPECT_EQ(offer->candidateVector_[1].hostPort, 36864);

  // Parsed codecs: the rtpmap, rtcp-fb and fmtp lines of one payload type.
  const RtpMap& h264 = offer->payload_parsed_map_.at(102);
  EXPECT_EQ(h264.encoding_name, "H264");
  EXPECT_EQ(h264.clock_rate, 90000u);
  EXPECT_EQ(h264.media_type, VIDEO_TYPE);
  // The parsed map holds the feedback in the peer's order, and keeps 102 although negotiation
  // drops it below.
  EXPECT_EQ(h264.feedback_types,
            (std::vector<std::string>{"goog-remb", "transport-cc", "ccm fir", "nack", "nack pli"}));
  EXPECT_EQ(h264.format_parameters.at("profile-level-id"), "42001f");
  // A parameter that is not in key=value form is held whole under the key "none".
  EXPECT_EQ(offer->payload_parsed_map_.at(63).format_parameters.at("none"), "111/111");

  // Negotiated: peer's numbers in the peer's order, configured channels,
  // the configured feedback order, the peer's opus parameters.
  EXPECT_EQ(payloadTypes(*offer), (std::vector<uint32_t>{111, 0, 8, 126, 96, 97, 108, 98, 118, 120}));
  // The ten negotiated types split into 111, 0, 8 and 126 for audio and the other six for video.
  EXPECT_EQ(offer->audioCodecs, 4);
  EXPECT_EQ(offer->videoCodecs, 6);
  const RtpMap* opus = offer->getCodecByExternalPayloadType(111);
  // An assertion rather than an expectation, because the pointer is dereferenced next.
  ASSERT_NE(opus, nullptr);
  EXPECT_EQ(opus->channels, 2u);
  EXPECT_EQ(opus->format_parameters.at("useinbandfec"), "1");
  // The parsed list for 96 begins with goog-remb; after negotiation the configured order puts ccm
  // fir first.
  EXPECT_EQ(offer->getCodecByExternalPayloadType(96)->feedback_types.front(), "ccm fir");

  // Maps: every match inbound; outbound only to an accepted codec.
  EXPECT_EQ(offer->getVideoInternalPT(96), 100u);
  EXPECT_EQ(offer->getVideoInternalPT(102), 127u);  // matched, dropped by parameters
  // Internal 127 goes out as 108 and not as 102, because only 108 is in the negotiated list above.
  EXPECT_EQ(offer->getVideoExternalPT(127), 108u);
  // The two number spaces overlap: the peer's 96 is internal 100, while internal 96 goes out as
  // 97. Mixing up the directions would pick another codec.
  EXPECT_EQ(offer->getVideoExternalPT(96), 97u);  // RTX of VP8
  EXPECT_EQ(offer->getVideoExternalPT(116), 118u);
  EXPECT_EQ(offer->getAudioInternalPT(126), 126u);
  // Checks the rule for the whole outbound map: a target without a negotiated codec would mean
  // sending a type that the answer does not list.
  for (const auto& out : offer->inOutPTMap) {
    EXPECT_NE(offer->getCodecByExternalPayloadType(out.second), nullptr) << "PT " << out.second << " not answered";
  }

  // Extensions in text order with their media; the audio ones first.
  ASSERT_EQ(offer->extMapVector.size(), 4u + 11u);
  EXPECT_EQ(offer->extMapVector[0].value, 1u);
  EXPECT_EQ(offer->extMapVector[0].uri, "urn:ietf:params:rtp-hdrext:ssrc-audio-level");
  EXPECT_EQ(offer->extMapVector[0].mediaType, AUDIO_TYPE);
  // Entries 0 to 3 are the audio ones, so index 4 is the first of the video section.
  EXPECT_EQ(offer->extMapVector[4].uri, "urn:ietf:params:rtp-hdrext:toffset");
  EXPECT_EQ(offer->extMapVector[4].mediaType, VIDEO_TYPE);
  EXPECT_TRUE(offer->rids().empty());
}

// Section indexes follow the text and not a fixed audio-then-video order; an SDP answer must keep
// the offer's section order.
TEST(SdpFixtureTest, VideoFirstKeepsItsIndexes) {
  auto offer = parseOffer(readFile(fixturePath("video-first.sdp")));
  EXPECT_EQ(offer->videoSdpMLine, 0);
  EXPECT_EQ(offer->audioSdpMLine, 1);
  EXPECT_EQ(offer->bundleTags.at(0).mediaType, VIDEO_TYPE);
}

// A refused section still has to be remembered, because an SDP answer carries one m-line for each
// offered one, in the same place.
TEST(SdpFixtureTest, DataChannelSectionIsKeptApartAndRejected) {
  auto offer = parseOffer(readFile(fixturePath("datachannel.sdp")));
  ASSERT_EQ(offer->rejectedSections.size(), 1u);
  const RejectedSection& data = offer->rejectedSections[0];
  EXPECT_EQ(data.mLine, 2);
  EXPECT_EQ(data.media, "application");
  EXPECT_EQ(data.protoAndFormats, "UDP/DTLS/SCTP webrtc-datachannel");
  EXPECT_EQ(data.mid, "2");
  // Its tag stays without media, and nothing of it lands in the video section.
  ASSERT_EQ(offer->bundleTags.size(), 3u);
  EXPECT_EQ(offer->bundleTags[2].mediaType, OTHER);
  EXPECT_EQ(offer->candidateVector_.size(), 2u);
  for (const CandidateInfo& c : offer->candidateVector_) EXPECT_NE(c.hostPort, 52537);

  const std::string answer = makeAnswer(offer)->getSdp();
  // The newline right after "0 1" proves that tag 2 is left out of the answered group.
  EXPECT_NE(answer.find("a=group:BUNDLE 0 1\n"), std::string::npos);
  // Port 0 is how SDP refuses a section; its protocol, format and mid are repeated from the offer.
  EXPECT_NE(answer.find("\nm=application 0 UDP/DTLS/SCTP webrtc-datachannel\nc=IN IP4 0.0.0.0\na=mid:2\n"),
            std::string::npos);
}

// What is reversed is the direction, not the order: layers the browser sends are layers this side
// receives, and h, m, l stay in sequence.
TEST(SdpFixtureTest, SimulcastRidsAreReversedInTheAnswer) {
  auto offer = parseOffer(readFile(fixturePath("simulcast.sdp")));
  EXPECT_EQ(offer->rids(), (std::vector<Rid>{{"h", SEND}, {"m", SEND}, {"l", SEND}}));
  EXPECT_EQ(makeAnswer(offer)->rids(), (std::vector<Rid>{{"h", RECV}, {"m", RECV}, {"l", RECV}}));
}

// Values whose last character is dropped as the CR lose a real one when lines end in LF alone, so
// "level" is read as "leve".
TEST(SdpFixtureTest, LfOnlyTextLosesTheLastCharacterOfDroppedValues) {
  std::string text = readFile(fixturePath("av-bundle.sdp"));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  auto offer = parseOffer(text);
  EXPECT_EQ(offer->extMapVector.at(0).uri, "urn:ietf:params:rtp-hdrext:ssrc-audio-leve");
  EXPECT_EQ(offer->payload_parsed_map_.at(96).feedback_types.front(), "goog-rem");
  // "useinbandfec=1" became "useinbandfec=": one piece, held under "none".
  EXPECT_EQ(offer->payload_parsed_map_.at(111).format_parameters.at("none"), "useinbandfec");
  // The username is the same four characters with or without CRs, so it is not shortened like the
  // values above.
  EXPECT_EQ(offer->getUsername(AUDIO_TYPE), "rO0B");
  EXPECT_NE(offer->fingerprint.back(), '\r');
}

// Only the third argument differs between the two calls, and it selects which expected text
// applies.
TEST(SdpFixtureTest, OwnOfferTextWithAndWithoutBundle) {
  EXPECT_EQ(maskToken(makeOffer(true, true, true)->getSdp()), readFile(fixturePath("own-offer-bundle.offer")));
  EXPECT_EQ(maskToken(makeOffer(true, true, false)->getSdp()), readFile(fixturePath("own-offer-nobundle.offer")));
}

// Writing one unchanged object twice shows that the token is made anew in each getSdp call, which
// is why the exact comparisons in these tests mask it.
TEST(SdpFixtureTest, TwoWritesDifferOnlyInTheToken) {
  auto answer = makeAnswer(parseOffer(readFile(fixturePath("av-bundle.sdp"))));
  const std::string first = answer->getSdp();
  const std::string second = answer->getSdp();
  EXPECT_NE(first, second);
  EXPECT_EQ(maskToken(first), maskToken(second));
}

}  // namespace
}  // namespace ferux
