// The header-extension processor over browser RTP header layouts and hostile
// packets. Ids are those Chromium 156 offers (test/sdp/data): audio level 1,
// abs-send-time 2, transport-cc 3, MID 4, RID 10, repaired RID 11, video
// orientation 13, toffset 14.
#include "rtp/RtpExtensionProcessor.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "SdpTestSupport.h"

namespace ferux {
namespace {

std::shared_ptr<DataPacket> packet(std::initializer_list<uint8_t> bytes, packetType type = VIDEO_PACKET) {
  const std::vector<uint8_t> data(bytes);
  auto p =
      std::make_shared<DataPacket>(0, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), type);
  return p;
}

// Small packets in the layouts Chromium sends (captures of real ones are in
// test/sdp/data/rtp): a video packet of simulcast layer "h" in the bundle's
// video section "1": abs-send-time, transport-wide sequence number, MID, RID,
// one padding byte; then 4 payload bytes.
const std::initializer_list<uint8_t> kVideoWithMidAndRid = {
    0x90, 0x60, 0x12, 0x34,  // V=2 X=1 CC=0, PT 96, sequence number
    0x00, 0x01, 0x5f, 0x90,  // timestamp
    0xc6, 0x48, 0x1e, 0x20,  // SSRC 0xc6481e20
    0xbe, 0xde, 0x00, 0x03,  // one-byte form, 3 words
    0x22, 0x5a, 0x3c, 0x01,  // abs-send-time (id 2, 3 bytes)
    0x31, 0x00, 0x07, 0x40,  // transport-cc (id 3, 2 bytes); MID (id 4, 1 byte) ...
    0x31, 0xa0, 0x68, 0x00,  // ... "1"; RID (id 10, 1 byte) "h"; padding
    0x90, 0x01, 0x02, 0x03,  // payload
};

// An audio packet of section "0": audio level, abs-send-time, transport-cc,
// MID "0", padding.
const std::initializer_list<uint8_t> kAudioWithMid = {
    0x90, 0x6f, 0x00, 0x10,  // X=1, PT 111
    0x00, 0x00, 0x03, 0xc0,  // timestamp
    0x2d, 0x62, 0x77, 0x32,  // SSRC
    0xbe, 0xde, 0x00, 0x03,  // one-byte form, 3 words
    0x10, 0x8a, 0x22, 0x5a,  // audio level (id 1); abs-send-time ...
    0x3c, 0x02, 0x31, 0x00,  // ...; transport-cc (id 3) ...
    0x08, 0x40, 0x30, 0x00,  // ...; MID (id 4) "0"; padding
    0xfc, 0xff, 0xfe, 0x00,  // Opus payload
};

// A mixer's packet: two CSRCs before the extension block; MID "mixed",
// orientation 270 degrees; RTP padding of 4 bytes at the end.
const std::initializer_list<uint8_t> kCsrcsAndPadding = {
    0xb2, 0x60, 0x00, 0x01,  // V=2 P=1 X=1 CC=2, PT 96
    0x00, 0x00, 0x00, 0x02,  // timestamp
    0x00, 0x00, 0x00, 0x03,  // SSRC
    0x00, 0x00, 0x00, 0x0a,  // CSRC 1
    0x00, 0x00, 0x00, 0x0b,  // CSRC 2
    0xbe, 0xde, 0x00, 0x03,  // one-byte form, 3 words
    0x44, 'm',  'i',  'x',   // MID (id 4, 5 bytes) ...
    'e',  'd',  0xd0, 0x0b,  // ... "mixed"; video orientation (id 13) 0x0b
    0x00, 0x00, 0x00, 0x00,  // padding elements
    0x01, 0x02, 0x00, 0x04,  // payload, then RTP padding whose last byte counts 4
};

class RtpExtensionProcessorTest : public ::testing::Test {
 protected:
  RtpExtensionProcessorTest() : processor_(sdptest::configuredExtensions()) {
    // The ids of the Chromium offer, as the local description mirrors them.
    auto local = sdptest::makeAnswer(sdptest::parseOffer(sdptest::readFile(sdptest::fixturePath("simulcast.sdp"))));
    processor_.setSdpInfo(local);
  }
  RtpExtensionProcessor processor_;
};

TEST_F(RtpExtensionProcessorTest, LearnsTheNegotiatedIdsPerMedia) {
  const auto video = processor_.getVideoExtensionMap();
  EXPECT_EQ(video[2], ABS_SEND_TIME);
  EXPECT_EQ(video[3], TRANSPORT_CC);
  EXPECT_EQ(video[4], MEDIA_ID);
  EXPECT_EQ(video[5], PLAYBACK_TIME);
  EXPECT_EQ(video[10], RTP_ID);
  EXPECT_EQ(video[11], REPARIED_RTP_ID);
  EXPECT_EQ(video[13], VIDEO_ORIENTATION);
  EXPECT_EQ(video[14], TOFFSET);
  EXPECT_EQ(video[6], UNKNOWN);  // video-content-type: not one of the nine
  const auto audio = processor_.getAudioExtensionMap();
  EXPECT_EQ(audio[1], SSRC_AUDIO_LEVEL);
  EXPECT_EQ(audio[4], MEDIA_ID);
  EXPECT_EQ(audio[10], UNKNOWN);
}

TEST_F(RtpExtensionProcessorTest, ReadsMidRidAndOrientation) {
  auto video = packet(kVideoWithMidAndRid);
  EXPECT_EQ(processor_.processRtpExtensions(video), 32u);
  EXPECT_EQ(processor_.lastMid(), "1");
  EXPECT_EQ(processor_.lastRid(), "h");

  EXPECT_EQ(processor_.processRtpExtensions(packet(kAudioWithMid, AUDIO_PACKET)), 32u);
  EXPECT_EQ(processor_.lastMid(), "0");
  EXPECT_EQ(processor_.lastRid(), "");

  EXPECT_EQ(processor_.processRtpExtensions(packet(kCsrcsAndPadding)), 40u);
  EXPECT_EQ(processor_.lastMid(), "mixed");
  EXPECT_EQ(processor_.getVideoRotation(), kVideoRotation_270);

  // The audio table has no RID id 10: the same bytes as audio read no RID.
  auto asAudio = packet(kVideoWithMidAndRid, AUDIO_PACKET);
  processor_.processRtpExtensions(asAudio);
  EXPECT_EQ(processor_.lastMid(), "1");
  EXPECT_EQ(processor_.lastRid(), "");
  // The packet is never changed.
  EXPECT_EQ(std::memcmp(video->data, packet(kVideoWithMidAndRid)->data, 32), 0);
}

std::shared_ptr<DataPacket> capture(const std::string& name, packetType type) {
  const std::string bytes = sdptest::readFile(sdptest::fixturePath("rtp/" + name + ".bin"));
  EXPECT_FALSE(bytes.empty()) << name;
  return std::make_shared<DataPacket>(0, bytes.data(), static_cast<int>(bytes.size()), type);
}

struct Capture {
  const char* name;
  packetType type;
  const char* mid;
  const char* rid;
};

// Captured from Chromium 156 (test/sdp/browser/capture-rtp.sh).
const Capture kCaptures[] = {
    {"audio-mid", AUDIO_PACKET, "0", ""},
    {"video-mid-rid", VIDEO_PACKET, "1", "h"},
    {"video-no-mid", VIDEO_PACKET, "", ""},
    {"rtx-padding-repaired-rid", VIDEO_PACKET, "1", ""},  // repaired RID: recognised, not recorded
    {"video-two-byte-form", VIDEO_PACKET, "", ""},        // the two-byte form is not read
};

TEST_F(RtpExtensionProcessorTest, ChromiumCaptures) {
  for (const Capture& c : kCaptures) {
    auto p = capture(c.name, c.type);
    EXPECT_EQ(processor_.processRtpExtensions(p), static_cast<uint32_t>(p->length)) << c.name;
    EXPECT_EQ(processor_.lastMid(), c.mid) << c.name;
    EXPECT_EQ(processor_.lastRid(), c.rid) << c.name;
  }
}

// Shortened captures: whatever is read is either nothing or the whole MID
// and RID; the bytes past the length are 0x4f, a 16-byte MID element header,
// so a read past the length would show.
TEST_F(RtpExtensionProcessorTest, TruncatedCapturesNeverReadPastTheirLength) {
  for (const Capture& c : kCaptures) {
    const auto whole = capture(c.name, c.type);
    for (int length = 0; length <= whole->length; ++length) {
      auto p = std::make_shared<DataPacket>(*whole);
      p->length = length;
      std::fill(p->data + length, p->data + DataPacket::kMaxLength, static_cast<char>(0x4f));
      processor_.processRtpExtensions(p);
      const std::string mid = processor_.lastMid(), rid = processor_.lastRid();
      EXPECT_TRUE(mid.empty() || mid == c.mid) << c.name << " at " << length;
      EXPECT_TRUE(rid.empty() || rid == c.rid) << c.name << " at " << length;
      processor_.checkNewRid(p);
    }
  }
}

TEST_F(RtpExtensionProcessorTest, PacketsWithoutReadableExtensions) {
  processor_.processRtpExtensions(packet(kVideoWithMidAndRid));
  auto noFlag = packet(kVideoWithMidAndRid);
  noFlag->data[0] = static_cast<char>(0x80);
  EXPECT_EQ(processor_.processRtpExtensions(noFlag), 32u);
  EXPECT_EQ(processor_.lastMid(), "");  // cleared although the last packet had one
  EXPECT_EQ(processor_.lastRid(), "");

  auto other = packet(kVideoWithMidAndRid, OTHER_PACKET);
  EXPECT_EQ(processor_.processRtpExtensions(other), 0u);
  EXPECT_EQ(processor_.lastMid(), "");

  auto twoByte = packet(kVideoWithMidAndRid);
  twoByte->data[12] = 0x10;
  twoByte->data[13] = 0x00;
  EXPECT_EQ(processor_.processRtpExtensions(twoByte), 32u);
  EXPECT_EQ(processor_.lastMid(), "");
}

TEST_F(RtpExtensionProcessorTest, OrientationUsesTheTwoLowBits) {
  const std::pair<uint8_t, VideoRotation> cases[] = {{0x00, kVideoRotation_0},
                                                     {0x01, kVideoRotation_90},
                                                     {0x02, kVideoRotation_180},
                                                     {0x0b, kVideoRotation_270},
                                                     {0x04, kVideoRotation_0}};
  for (const auto& c : cases) EXPECT_EQ(VideoOrientation::convertCVOByteToVideoRotation(c.first), c.second);
}

// Every shortened copy of each layout: a MID is read only when it lies wholly
// inside the valid bytes. The bytes after them are 0x4f, a 16-byte MID
// element header, so any read past the length would show as a MID.
TEST_F(RtpExtensionProcessorTest, TruncatedPacketsReadOnlyWhatIsThere) {
  struct Layout {
    std::initializer_list<uint8_t> bytes;
    int midEnd;  // bytes needed for the MID element
    std::string mid;
  } layouts[] = {{kVideoWithMidAndRid, 25, "1"}, {kAudioWithMid, 27, "0"}, {kCsrcsAndPadding, 30, "mixed"}};
  for (const Layout& layout : layouts) {
    const std::vector<uint8_t> bytes(layout.bytes);
    for (int length = 0; length <= static_cast<int>(bytes.size()); ++length) {
      auto p = std::make_shared<DataPacket>(0, reinterpret_cast<const char*>(bytes.data()), length, VIDEO_PACKET);
      std::fill(p->data + length, p->data + DataPacket::kMaxLength, static_cast<char>(0x4f));
      EXPECT_EQ(processor_.processRtpExtensions(p), static_cast<uint32_t>(length));
      EXPECT_EQ(processor_.lastMid(), length >= layout.midEnd ? layout.mid : "") << length;
      processor_.checkNewRid(p);
    }
  }
}

TEST_F(RtpExtensionProcessorTest, HostileHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"block length far beyond the packet", {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xbe, 0xde, 0xff, 0xff, 0x4f}},
      {"element longer than the packet", {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xbe, 0xde, 0x00, 0x01, 0x4f, 'a'}},
      {"only padding", {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xbe, 0xde, 0x00, 0x01, 0, 0, 0, 0}},
      {"CSRC count past the end", {0x9f, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xbe, 0xde, 0x00, 0x01, 0x40, 'x'}},
      {"zero-length block", {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xbe, 0xde, 0x00, 0x00, 0x40, 'x'}},
      {"id 0 with data", {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xbe, 0xde, 0x00, 0x01, 0x01, 'x', 'y', 0}},
  };
  for (const Case& c : cases) {
    auto p = std::make_shared<DataPacket>(0, reinterpret_cast<const char*>(c.bytes.data()),
                                          static_cast<int>(c.bytes.size()), VIDEO_PACKET);
    EXPECT_EQ(processor_.processRtpExtensions(p), c.bytes.size()) << c.what;
    EXPECT_EQ(processor_.lastMid(), "") << c.what;
    EXPECT_EQ(processor_.checkNewRid(p).first, "") << c.what;
  }
  // A length field outside the buffer is held to the buffer.
  auto p = packet(kVideoWithMidAndRid);
  p->length = 100000;
  EXPECT_EQ(processor_.processRtpExtensions(p), static_cast<uint32_t>(DataPacket::kMaxLength));
  p->length = -5;
  EXPECT_EQ(processor_.processRtpExtensions(p), 0u);
}

TEST_F(RtpExtensionProcessorTest, NewRidsAndConflicts) {
  auto first = packet(kVideoWithMidAndRid);
  EXPECT_EQ(processor_.checkNewRid(first), std::make_pair(std::string("h"), 0xc6481e20u));
  EXPECT_EQ(processor_.checkNewRid(first), std::make_pair(std::string(), 0u));
  auto other = packet(kVideoWithMidAndRid);
  other->data[11] = 0x21;  // another SSRC, same RID: the first pair stays
  EXPECT_EQ(processor_.checkNewRid(other), std::make_pair(std::string(), 0u));
  EXPECT_EQ(processor_.checkNewRid(packet(kVideoWithMidAndRid, OTHER_PACKET)).first, "");
}

TEST(RtpExtensionProcessorSetupTest, OnlyConfiguredKnownExtensionsWithSmallIds) {
  RtpExtensionProcessor processor({ExtMap(0, "urn:ietf:params:rtp-hdrext:sdes:mid"), ExtMap(1, "urn:x")});
  EXPECT_TRUE(processor.isValidExtension("urn:ietf:params:rtp-hdrext:sdes:mid"));
  EXPECT_FALSE(processor.isValidExtension("urn:x"));                               // configured, not known
  EXPECT_FALSE(processor.isValidExtension("urn:ietf:params:rtp-hdrext:toffset"));  // known, not configured
  EXPECT_EQ(processor.getSupportedExtensionMap().size(), 2u);

  auto info = std::make_shared<SdpInfo>(std::vector<RtpMap>{});
  const std::pair<uint32_t, MediaType> entries[] = {{20, VIDEO_TYPE}, {19, VIDEO_TYPE}, {3, AUDIO_TYPE}, {5, OTHER}};
  for (const auto& e : entries) {
    ExtMap ext(e.first, "urn:ietf:params:rtp-hdrext:sdes:mid");
    ext.mediaType = e.second;
    info->extMapVector.push_back(ext);
  }
  processor.setSdpInfo(info);
  const auto video = processor.getVideoExtensionMap();
  EXPECT_EQ(video[19], MEDIA_ID);  // stored, though one-byte ids stop at 14
  EXPECT_EQ(std::count(video.begin(), video.end(), MEDIA_ID), 1);
  EXPECT_EQ(processor.getAudioExtensionMap()[3], MEDIA_ID);
  EXPECT_EQ(processor.getAudioExtensionMap()[5], UNKNOWN);
}

TEST(AbsSendTimeExtensionTest, TwentyFourBitsBigEndian) {
  uint8_t element[4] = {0x22, 0, 0, 0};
  auto* ext = reinterpret_cast<AbsSendTimeExtension*>(element);
  ext->setAbsSendTime(0xfe123456);
  EXPECT_EQ(element[0], 0x22);
  EXPECT_EQ(element[1], 0x12);
  EXPECT_EQ(element[3], 0x56);
  EXPECT_EQ(ext->getAbsSendTime(), 0x123456u);
  EXPECT_EQ(ext->getId(), 2);
  EXPECT_EQ(ext->getLength(), 2);
}

}  // namespace
}  // namespace ferux
