// The audio frame constructor: packets to frames (format, sizes, time stamp,
// the audio level), what is dropped, binding to a stream, and RTCP feedback
// back to the stream.
#include "quib_base/AudioFrameConstructor.h"

#include <gtest/gtest.h>

#include "quib_base/test/AudioFramesTestSupport.h"

namespace quib_base {
namespace {

using test::Bytes;
using test::FakeStream;
using test::rtp;

constexpr uint8_t kOpus = 120;
// The extension bit of the first RTP header byte. The low four bits of that byte hold the CSRC
// count, which is why withExtension can OR the two together.
constexpr uint8_t kExtension = 0x10;
constexpr uint32_t kSsrc = 0x11223344;

// A packet with the extension bit, `csrcs` CSRC words, then the extension
// block (profile, length in words, elements) and a 3-byte payload.
Bytes withExtension(uint16_t profile, uint16_t words, const Bytes& elements, uint8_t csrcs = 0) {
  Bytes tail;
  for (uint8_t i = 0; i < csrcs; ++i) tail.insert(tail.end(), {0xC0, 0, 0, i});
  tail.insert(tail.end(), {static_cast<uint8_t>(profile >> 8), static_cast<uint8_t>(profile),
                           static_cast<uint8_t>(words >> 8), static_cast<uint8_t>(words)});
  tail.insert(tail.end(), elements.begin(), elements.end());
  tail.insert(tail.end(), {0xAA, 0xBB, 0xCC});
  return rtp(static_cast<uint8_t>(kExtension | csrcs), kOpus, 1, 960, kSsrc, tail);
}

// The packet is tagged as video, yet the level tests expect levels from it: parseAudioLevel has to
// go by the bytes and not by the packet type.
std::shared_ptr<ferux::DataPacket> packetOf(const Bytes& bytes) {
  return std::make_shared<ferux::DataPacket>(0, reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), ferux::VIDEO_PACKET);
}

class AudioFrameConstructorTest : public ::testing::Test {
 protected:
  // The same fake stream is passed twice, so packets enter through it and feedback comes back to
  // it.
  AudioFrameConstructorTest() {
    constructor_.addAudioDestination(&dest_);
    constructor_.bindTransport(&stream_, &stream_);
  }
  // dest_ is declared after constructor_ and so is destroyed before it. Removing it here keeps the
  // constructor from holding a pointer to a dead destination.
  ~AudioFrameConstructorTest() override { constructor_.removeAudioDestination(&dest_); }

  FakeStream stream_;  // outlives the constructor, as the stream must
  AudioFrameConstructor constructor_;
  framekit::RecordingDestination dest_;
};

TEST_F(AudioFrameConstructorTest, PacketBecomesOneFrameOfTheWholePacket) {
  // Marker bit set: it does not change the mapping.
  const Bytes packet = rtp(0, 0x80 | kOpus, 7, 0xDEADBEEF, kSsrc, {1, 2, 3, 4});
  // The return value tells acceptance from a drop: the packet's size here, 0 in the drop tests.
  EXPECT_EQ(stream_.pushAudio(packet), static_cast<int>(packet.size()));
  // take() also empties the record, so the PCMU check further down counts just its own frame.
  auto frames = dest_.frames().take();
  ASSERT_EQ(frames.size(), 1u);
  const Frame& frame = frames[0].frame;
  EXPECT_EQ(frame.format, FRAME_FORMAT_OPUS);
  // The RTP header stays in the frame: 12 header bytes and 4 of payload give 16.
  EXPECT_EQ(frame.length, packet.size());
  EXPECT_EQ(frames[0].payload, packet);
  EXPECT_EQ(frame.timeStamp, 0xDEADBEEFu);
  EXPECT_EQ(frame.additionalInfo.audio.isRtpPacket, 1);
  EXPECT_EQ(frame.additionalInfo.audio.nbSamples, 0u);
  EXPECT_EQ(frame.additionalInfo.audio.sampleRate, 48000u);
  EXPECT_EQ(frame.additionalInfo.audio.channels, 2);
  EXPECT_EQ(frame.additionalInfo.audio.voice, 0);
  // Without a level element voice and level are both 0, so a frame does not show whether a level
  // of 0 was sent or absent.
  EXPECT_EQ(frame.additionalInfo.audio.audioLevel, 0);

  // Another row of the table: PCMU.
  stream_.pushAudio(rtp(0, 0, 8, 160, kSsrc, {0xFF}));
  frames = dest_.frames().take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frame.format, FRAME_FORMAT_PCMU);
  EXPECT_EQ(frames[0].frame.additionalInfo.audio.sampleRate, 8000u);
  EXPECT_EQ(frames[0].frame.additionalInfo.audio.channels, 1);
}

TEST_F(AudioFrameConstructorTest, DropsWhatIsNotAKnownAudioPacket) {
  const Bytes header = rtp(0, kOpus, 1, 0, kSsrc);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"shorter than a header", Bytes(header.begin(), header.end() - 1)},
      {"unknown payload type", rtp(0, 96, 1, 0, kSsrc, {1})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_.pushAudio(c.bytes), 0) << c.name;
  }
  EXPECT_TRUE(dest_.frames().take().empty());

  // A bare header is a packet (12 bytes).
  EXPECT_EQ(stream_.pushAudio(header), 12);
  EXPECT_EQ(dest_.frames().take().size(), 1u);
}

TEST_F(AudioFrameConstructorTest, DisabledDropsUntilEnabledAgain) {
  const Bytes packet = rtp(0, kOpus, 1, 0, kSsrc, {1});
  constructor_.enable(false);
  EXPECT_EQ(stream_.pushAudio(packet), 0);
  EXPECT_TRUE(dest_.frames().take().empty());
  constructor_.enable(true);
  EXPECT_EQ(stream_.pushAudio(packet), static_cast<int>(packet.size()));
  EXPECT_EQ(dest_.frames().take().size(), 1u);
}

// In the one-byte form an element's first byte holds the id in its high four bits and the data
// length minus one in the low four: 0x21 is id 2 with two data bytes, so the next element starts
// three bytes on. In the level byte the top bit is voice and the other seven the level: 0xA5 gives
// voice 1 and level 37.
TEST(AudioLevelTest, ReadsTheOneByteElementOfIdOne) {
  struct Case {
    const char* name;
    Bytes packet;
    bool found;
    uint8_t voice;
    uint8_t level;
  };
  const Case cases[] = {
      {"level element first", withExtension(0xBEDE, 1, {0x10, 0xA5, 0x00, 0x00}), true, 1, 37},
      {"only an element of id 2", withExtension(0xBEDE, 1, {0x22, 0x01, 0x02, 0x03}), false, 0, 0},
      {"level after id 2", withExtension(0xBEDE, 2, {0x21, 0x01, 0x02, 0x10, 0x05, 0x00, 0x00, 0x00}), true, 0, 5},
      {"after padding bytes", withExtension(0xBEDE, 2, {0x00, 0x00, 0x10, 0xFF, 0x00, 0x00, 0x00, 0x00}), true, 1, 127},
      // A padding byte is one byte (RFC 8285 section 4.2), not an element of two.
      {"after one padding byte", withExtension(0xBEDE, 1, {0x00, 0x10, 0xFF, 0x00}), true, 1, 127},
      {"after two CSRCs", withExtension(0xBEDE, 1, {0x10, 0x85, 0x00, 0x00}, 2), true, 1, 5},
      {"two-byte header form", withExtension(0x1000, 1, {0x01, 0x01, 0xA5, 0x00}), false, 0, 0},
      {"extension of no words", withExtension(0xBEDE, 0, {}), false, 0, 0},
      {"extension bit clear", rtp(0, kOpus, 1, 0, kSsrc, {0xBE, 0xDE, 0x00, 0x01, 0x10, 0xA5, 0, 0}), false, 0, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<AudioLevel> level = parseAudioLevel(packetOf(c.packet));
    // A fatal check, since a level missing where one is expected must not be passed over by the
    // `continue` below.
    ASSERT_EQ(level != nullptr, c.found) << c.name;
    if (!level) continue;
    EXPECT_EQ(level->getId(), 1) << c.name;
    EXPECT_EQ(level->getVoice(), c.voice) << c.name;
    EXPECT_EQ(level->getLevel(), c.level) << c.name;
  }
}

TEST(AudioLevelTest, NeverReadsAtOrBeyondThePacketEnd) {
  // Each packet is cut short of an element that lies behind it in the
  // record's buffer: a reader past the length would find it.
  struct Case {
    const char* name;
    Bytes full;
    // How many bytes of `full` the packet's length admits.
    size_t keep;
  };
  // The 40 words claim 160 bytes where 8 follow. Keeping 20 bytes leaves the id 2 element whole,
  // so the parser has to stop at the packet's length and not at the claimed end.
  const Bytes claimsTooMuch = withExtension(0xBEDE, 40, {0x22, 0x01, 0x02, 0x03, 0x10, 0xA5, 0, 0});
  const Bytes levelLast = withExtension(0xBEDE, 1, {0x10, 0xA5, 0x00, 0x00});
  // Three CSRCs move the extension header to offset 24, so 26 kept bytes hold its profile but not
  // its word count.
  const Bytes csrcs = withExtension(0xBEDE, 1, {0x10, 0xA5, 0x00, 0x00}, 3);
  const Case cases[] = {
      {"length claims 40 words", claimsTooMuch, 16 + 4},  // ends before the level element
      {"level data byte cut", levelLast, 17},             // the element's header is the last byte
      {"extension header cut", levelLast, 15},            // fewer than 16 bytes
      {"CSRCs hide the header", csrcs, 12 + 12 + 2},      // the header after the CSRCs is cut
  };
  for (const Case& c : cases) {
    auto packet = packetOf(c.full);
    // Shrinks the length alone; the bytes behind it stay in the buffer.
    packet->length = static_cast<int>(c.keep);
    EXPECT_EQ(parseAudioLevel(packet), nullptr) << c.name;
  }
}

TEST_F(AudioFrameConstructorTest, LevelAndVoiceReachTheDestinations) {
  framekit::RecordingDestination second;
  constructor_.addAudioDestination(&second);
  stream_.pushAudio(withExtension(0xBEDE, 1, {0x10, 0xA5, 0x00, 0x00}));
  stream_.pushAudio(withExtension(0xBEDE, 2, {0x21, 0x01, 0x02, 0x10, 0x05, 0x00, 0x00, 0x00}));
  // No level element here: the expected {0, 0} shows that level 5 of the packet before is not
  // carried over.
  stream_.pushAudio(withExtension(0xBEDE, 1, {0x22, 0x01, 0x02, 0x03}));
  for (framekit::RecordingDestination* dest : {&dest_, &second}) {
    auto frames = dest->frames().take();
    ASSERT_EQ(frames.size(), 3u);
    const uint8_t expected[3][2] = {{1, 37}, {0, 5}, {0, 0}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(frames[i].frame.additionalInfo.audio.voice, expected[i][0]) << i;
      EXPECT_EQ(frames[i].frame.additionalInfo.audio.audioLevel, expected[i][1]) << i;
    }
  }
  // `second` is a local and constructor_ outlives it, so it has to be taken out before the test
  // returns.
  constructor_.removeAudioDestination(&second);
}

TEST(AudioFrameConstructorBindingTest, BindsAsAudioAndEventSinkAndNullBindsNothing) {
  FakeStream stream;
  AudioFrameConstructor constructor;
  constructor.bindTransport(nullptr, &stream);
  EXPECT_EQ(stream.audioSink(), nullptr);
  constructor.bindTransport(&stream, &stream);
  EXPECT_EQ(stream.audioSink(), static_cast<ferux::MediaSink*>(&constructor));
  EXPECT_EQ(stream.eventSink(), static_cast<ferux::MediaSink*>(&constructor));
  // Video and events are ignored.
  ferux::MediaSink* sink = &constructor;
  // Called through the base interface, as a stream would; 0 means nothing was taken.
  EXPECT_EQ(sink->deliverVideoData(packetOf(rtp(0, kOpus, 1, 0, kSsrc))), 0);
  EXPECT_EQ(sink->deliverEvent(std::make_shared<ferux::MediaEvent>()), 0);
  // Unbinding leaves the stream's links as they are.
  constructor.unbindTransport();
  EXPECT_EQ(stream.audioSink(), static_cast<ferux::MediaSink*>(&constructor));
}

TEST_F(AudioFrameConstructorTest, AudioRtcpFeedbackReachesTheStreamWhileBound) {
  // Fills the whole buffer with its own indexes whatever `len` says, so the bytes that arrive show
  // where the copy began and ended.
  auto rtcpMsg = [](FeedbackType type, FeedbackCmd cmd, uint32_t len) {
    FeedbackMsg msg(type, cmd);
    msg.data.rtcp.len = len;
    for (uint32_t i = 0; i < sizeof(msg.data.rtcp.buf); ++i) msg.data.rtcp.buf[i] = static_cast<char>(i);
    return msg;
  };
  dest_.sendFeedback(rtcpMsg(AUDIO_FEEDBACK, RTCP_PACKET, 8));
  auto seen = stream_.feedback().take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, ferux::AUDIO_PACKET);
  EXPECT_EQ(seen[0].comp, 0);
  EXPECT_EQ(seen[0].bytes, (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));

  // The whole buffer passes; a longer claim, other commands and video
  // feedback do not.
  dest_.sendFeedback(rtcpMsg(AUDIO_FEEDBACK, RTCP_PACKET, 128));
  // at() throws if nothing was recorded, where [] would read outside the vector.
  EXPECT_EQ(stream_.feedback().take().at(0).bytes.size(), 128u);
  dest_.sendFeedback(rtcpMsg(AUDIO_FEEDBACK, RTCP_PACKET, 129));
  // As a signed 32-bit number this length is -1, which would slip past a signed "at most 128"
  // test.
  dest_.sendFeedback(rtcpMsg(AUDIO_FEEDBACK, RTCP_PACKET, 0xFFFFFFFF));
  dest_.sendFeedback(rtcpMsg(AUDIO_FEEDBACK, REQUEST_KEY_FRAME, 8));
  dest_.sendFeedback(rtcpMsg(AUDIO_FEEDBACK, REQUEST_OWNER_ID, 8));
  EXPECT_TRUE(stream_.feedback().take().empty());
  // dest_ joins as a video destination too, so the message is dropped for its kind and not for
  // want of a link.
  constructor_.addVideoDestination(&dest_);
  dest_.sendFeedback(rtcpMsg(VIDEO_FEEDBACK, RTCP_PACKET, 8));
  constructor_.removeVideoDestination(&dest_);
  EXPECT_TRUE(stream_.feedback().take().empty());

  // Unbound: feedback stops, packets still become frames.
  static_cast<ferux::MediaSink&>(constructor_).close();
  dest_.sendFeedback(rtcpMsg(AUDIO_FEEDBACK, RTCP_PACKET, 8));
  EXPECT_TRUE(stream_.feedback().take().empty());
  // Closing cuts the way back to the stream, but the stream still names the constructor as its
  // audio sink, so the packet arrives.
  stream_.pushAudio(rtp(0, kOpus, 1, 0, kSsrc, {1}));
  EXPECT_EQ(dest_.frames().take().size(), 1u);
}

}  // namespace
}  // namespace quib_base
