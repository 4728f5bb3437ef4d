/*
 * Feeds JSON text to readMediaConfiguration and compares the codec and header extension lists it
 * fills in. A table of small inputs separates entries that are skipped from those accepted with
 * converted numbers, a second table holds inputs that must fail as a whole, and a longer document
 * checks order and nested values. Inputs expected to succeed go through one helper that starts
 * from an empty configuration, while the failing ones call the reader directly on a configuration
 * that already holds data.
 */
#include "config/MediaConfiguration.h"

#include <gtest/gtest.h>

namespace {

using tandrel::MediaConfiguration;
using tandrel::readMediaConfiguration;

// The check here is non-fatal, so after a failed reading the caller still gets whatever the
// configuration holds. Callers must therefore check list sizes before indexing.
MediaConfiguration read(const std::string& text) {
  MediaConfiguration config;
  std::string error;
  EXPECT_TRUE(readMediaConfiguration(text, &config, &error)) << text << ": " << error;
  return config;
}

// One input and what its first accepted entry must hold. When codecs is 0, the remaining numbers
// are placeholders that are not compared.
struct CodecCase {
  const char* json;
  size_t codecs;          // accepted entries
  uint32_t payload_type;  // of the first accepted entry
  // 0 when the key is absent or its value is not a number, as with "8000" in quotes; the entry is
  // still accepted.
  uint32_t clock_rate;
  // Stays 0 for video even when the input says 2.
  uint32_t channels;
};

// A payload type that is a string or a boolean drops the entry, but a number is cut to an integer
// and wrapped to 32 bits: 100.7 gives 100, -1.5 gives 4294967295, and 4294967298 (2^32 + 2) gives
// 2. The media type is case-sensitive, so "Video" is skipped. An object in place of the list is
// read in key order, which puts "a" with 96 before "b" with 97.
TEST(MediaConfigurationTest, CodecEntriesAreReadOrSkippedByTheirFields) {
  const CodecCase cases[] = {
      {R"({})", 0, 0, 0, 0},
      {R"([])", 0, 0, 0, 0},
      {R"(null)", 0, 0, 0, 0},
      {R"({"rtpMappings": null})", 0, 0, 0, 0},
      {R"({"rtpMappings": [{"payloadType": 96, "encodingName": "VP8", "mediaType": "Video"}]})", 0, 0, 0, 0},
      {R"({"rtpMappings": [{"payloadType": 96, "encodingName": "VP8", "mediaType": "video"}]})", 1, 96, 0, 0},
      {R"({"rtpMappings": [{"payloadType": "96", "encodingName": "VP8", "mediaType": "video"}]})", 0, 0, 0, 0},
      {R"({"rtpMappings": [{"payloadType": true, "encodingName": "VP8", "mediaType": "video"}]})", 0, 0, 0, 0},
      {R"({"rtpMappings": [{"payloadType": 96, "encodingName": 8, "mediaType": "video"}]})", 0, 0, 0, 0},
      {R"({"rtpMappings": [{"payloadType": 96, "encodingName": "VP8", "mediaType": 1}]})", 0, 0, 0, 0},
      {R"({"rtpMappings": [{"payloadType": 100.7, "encodingName": "VP8", "mediaType": "video"}]})", 1, 100, 0, 0},
      {R"({"rtpMappings": [{"payloadType": -1, "encodingName": "VP8", "mediaType": "video"}]})", 1, 4294967295u, 0, 0},
      {R"({"rtpMappings": [{"payloadType": -1.5, "encodingName": "VP8", "mediaType": "video"}]})", 1, 4294967295u, 0,
       0},
      {R"({"rtpMappings": [{"payloadType": 4294967298, "encodingName": "VP8", "mediaType": "video"}]})", 1, 2, 0, 0},
      {R"({"rtpMappings": [{"payloadType": 1e300, "encodingName": "VP8", "mediaType": "video"}]})", 1, 0, 0, 0},
      {R"({"rtpMappings": [{"payloadType": 111, "encodingName": "opus", "mediaType": "audio",
                            "clockRate": 48000, "channels": 2}]})",
       1, 111, 48000, 2},
      {R"({"rtpMappings": [{"payloadType": 96, "encodingName": "VP8", "mediaType": "video",
                            "clockRate": 90000, "channels": 2}]})",
       1, 96, 90000, 0},
      {R"({"rtpMappings": [{"payloadType": 0, "encodingName": "PCMU", "mediaType": "audio",
                            "clockRate": "8000", "channels": false}]})",
       1, 0, 0, 0},
      {R"({"rtpMappings": [{"payloadType": 96, "encodingName": "VP8", "mediaType": "video"}, null,
                           {"payloadType": 97, "encodingName": "VP9", "mediaType": "video"}]})",
       2, 96, 0, 0},
      {R"({"rtpMappings": {"b": {"payloadType": 97, "encodingName": "VP9", "mediaType": "video"},
                           "a": {"payloadType": 96, "encodingName": "VP8", "mediaType": "video"}}})",
       2, 96, 0, 0},
  };
  for (const CodecCase& c : cases) {
    MediaConfiguration config = read(c.json);
    // Fatal, because a shorter list would make the index below invalid; it also ends the test, so
    // later rows do not run.
    ASSERT_EQ(config.rtp_mappings.size(), c.codecs) << c.json;
    if (c.codecs > 0) {
      EXPECT_EQ(config.rtp_mappings[0].payload_type, c.payload_type) << c.json;
      EXPECT_EQ(config.rtp_mappings[0].clock_rate, c.clock_rate) << c.json;
      EXPECT_EQ(config.rtp_mappings[0].channels, c.channels) << c.json;
    }
  }
}

// A number among the codec entries fails everything, whereas a null there is merely skipped in the
// test above. Wrong types inside formatParameters, feedbackTypes or extMappings fail too, even if
// the rest of the entry is valid.
TEST(MediaConfigurationTest, MalformedTextOrForbiddenElementTypesFailTheWholeReading) {
  const char* failures[] = {
      "",
      "{",
      R"({"rtpMappings": []} trailing)",
      R"({"rtpMappings": [5]})",
      R"({"rtpMappings": 5})",
      R"({"rtpMappings": [{"payloadType": 96, "encodingName": "VP8", "mediaType": "video",
                           "formatParameters": {"a": 1}}]})",
      R"({"rtpMappings": [{"payloadType": 96, "encodingName": "VP8", "mediaType": "video",
                           "feedbackTypes": ["nack", 1]}]})",
      R"({"extMappings": ["urn:a", 2]})",
  };
  for (const char* text : failures) {
    MediaConfiguration config;
    // Existing content shows whether a failed reading leaves the caller's extension list alone: it
    // must be neither cleared nor appended to.
    config.ext_mappings.emplace_back(7, "untouched");
    std::string error;
    EXPECT_FALSE(readMediaConfiguration(text, &config, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    ASSERT_EQ(config.ext_mappings.size(), 1u) << text;
    EXPECT_EQ(config.ext_mappings[0].uri, "untouched");
  }
}

TEST(MediaConfigurationTest, RealStyleConfiguration) {
  MediaConfiguration config = read(R"({
    "rtpMappings": [
      {"payloadType": 111, "encodingName": "opus", "mediaType": "audio", "clockRate": 48000, "channels": 2,
       "formatParameters": {"useinbandfec": "1", "minptime": "10"}, "feedbackTypes": ["transport-cc"]},
      {"payloadType": 96, "encodingName": "VP8", "mediaType": "video", "clockRate": 90000,
       "feedbackTypes": ["ccm fir", "nack", "nack pli", "goog-remb", "transport-cc"]},
      {"payloadType": 98, "encodingName": "VP9", "mediaType": "video", "clockRate": 90000,
       "formatParameters": {"profile-id": "0"}},
      {"payloadType": 127, "encodingName": "H264", "mediaType": "video", "clockRate": 90000,
       "formatParameters": {"profile-level-id": "42e01f", "packetization-mode": "1",
                            "level-asymmetry-allowed": "1"}},
      {"payloadType": 121, "encodingName": "H265", "mediaType": "video", "clockRate": 90000},
      {"payloadType": 116, "encodingName": "red", "mediaType": "video", "clockRate": 90000},
      {"payloadType": 117, "encodingName": "ulpfec", "mediaType": "video", "clockRate": 90000}
    ],
    "extMappings": [
      "urn:ietf:params:rtp-hdrext:sdes:mid",
      "urn:ietf:params:rtp-hdrext:ssrc-audio-level",
      "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id",
      "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time",
      "urn:3gpp:video-orientation",
      "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"
    ]})");
  // Entries keep their input order, which the fixed indexes below rely on.
  ASSERT_EQ(config.rtp_mappings.size(), 7u);
  const ferux::RtpMap& opus = config.rtp_mappings[0];
  EXPECT_EQ(opus.encoding_name, "opus");
  EXPECT_EQ(opus.media_type, ferux::AUDIO_TYPE);
  EXPECT_EQ(opus.channels, 2u);
  // Format parameters end up in name order.
  ASSERT_EQ(opus.format_parameters.size(), 2u);
  // The input names "useinbandfec" first, yet "minptime" must come out first.
  EXPECT_EQ(opus.format_parameters.begin()->first, "minptime");
  EXPECT_EQ(opus.feedback_types, std::vector<std::string>{"transport-cc"});
  EXPECT_EQ(config.rtp_mappings[1].feedback_types.size(), 5u);
  // A feedback type containing a space stays one string, so the five listed values remain five and
  // this is the third.
  EXPECT_EQ(config.rtp_mappings[1].feedback_types[2], "nack pli");
  EXPECT_EQ(config.rtp_mappings[3].format_parameters.at("packetization-mode"), "1");
  EXPECT_EQ(config.rtp_mappings[4].encoding_name, "H265");
  ASSERT_EQ(config.ext_mappings.size(), 6u);
  // An extension's value is its zero-based position in the input list, so the six URIs get 0 to 5
  // and reordering them would change their values.
  for (uint32_t i = 0; i < config.ext_mappings.size(); ++i) {
    EXPECT_EQ(config.ext_mappings[i].value, i);
  }
  EXPECT_EQ(config.ext_mappings[1].uri, "urn:ietf:params:rtp-hdrext:ssrc-audio-level");
}

}  // namespace
