// The audio frame packetizer over the real audio sender: binding to a
// stream (SSRC, feedback link), renumbered forwarding, the owner exchange,
// what is dropped, ready RTP from outside, feedback to the sender, and the
// end of the feedback link at destruction.
#include "quib_base/AudioFramePacketizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "quib_base/AudioFrameConstructor.h"
#include "quib_base/test/AudioFramesTestSupport.h"

namespace quib_base {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::FakeStream;
using test::rtp;
using test::rtpFrame;
using test::seqOf;

constexpr uint8_t kOpus = 120;
constexpr uint32_t kSourceSsrc = 0xCAFE0001;

AudioFramePacketizer::Config noMid() { return AudioFramePacketizer::Config{"", 0xFFFFFFFF}; }

std::vector<uint16_t> seqsOf(const std::vector<test::SeenPacket>& packets) {
  std::vector<uint16_t> seqs;
  for (const auto& packet : packets) seqs.push_back(seqOf(packet.bytes));
  return seqs;
}

class AudioFramePacketizerTest : public ::testing::Test {
 protected:
  AudioFramePacketizerTest() : config_(noMid()), packetizer_(config_) { source_.addAudioDestination(&packetizer_); }
  ~AudioFramePacketizerTest() override { source_.removeAudioDestination(&packetizer_); }

  // Pushes one whole-RTP frame with sequence number `seq`.
  void push(uint16_t seq) {
    Bytes packet = rtp(0, kOpus, seq, 960u * seq, kSourceSsrc, {0x01, 0x02, 0x03});
    source_.push(rtpFrame(packet));
  }
  size_t requests() {
    size_t count = 0;
    for (const auto& msg : source_.feedback().take()) {
      EXPECT_EQ(msg.type, AUDIO_FEEDBACK);
      EXPECT_EQ(msg.cmd, REQUEST_OWNER_ID);
      ++count;
    }
    return count;
  }
  void announceOwner(const std::string& owner) {
    MetaData metadata{META_DATA_OWNER_ID, reinterpret_cast<uint8_t*>(const_cast<char*>(owner.data())),
                      static_cast<uint32_t>(owner.size())};
    source_.pushMetaData(metadata);
  }

  FakeStream stream_;  // outlives the packetizer, as a bound stream must
  framekit::PushSource source_;
  AudioFramePacketizer::Config config_;
  AudioFramePacketizer packetizer_;
};

TEST_F(AudioFramePacketizerTest, BindingGivesTheStreamTheSsrcAndTheFeedbackLink) {
  const uint32_t ssrc = packetizer_.getSsrc();
  EXPECT_NE(ssrc, 0u);
  packetizer_.bindTransport(nullptr);  // binds nothing
  EXPECT_EQ(stream_.feedbackLink(), nullptr);
  packetizer_.bindTransport(&stream_);
  EXPECT_EQ(packetizer_.getSsrc(), ssrc);
  EXPECT_EQ(stream_.getAudioSinkSSRC(), ssrc);
  EXPECT_EQ(stream_.feedbackLink(), static_cast<ferux::FeedbackSink*>(&packetizer_));
  // Unbinding leaves both.
  packetizer_.unbindTransport();
  EXPECT_EQ(stream_.getAudioSinkSSRC(), ssrc);
  EXPECT_EQ(stream_.feedbackLink(), static_cast<ferux::FeedbackSink*>(&packetizer_));
}

TEST_F(AudioFramePacketizerTest, ForwardsWholePacketsRenumbered) {
  packetizer_.bindTransport(&stream_);
  for (uint16_t seq : {100, 101, 104, 104, 200, 199}) push(seq);
  ASSERT_TRUE(stream_.audio().waitFor(6, 5s));
  const auto packets = stream_.audio().take();
  EXPECT_EQ(seqsOf(packets), (std::vector<uint16_t>{0, 1, 4, 4, 5, 6}));
  for (const auto& packet : packets) {
    EXPECT_EQ(packet.type, ferux::AUDIO_PACKET);
    EXPECT_EQ(packet.comp, 0);
    ASSERT_EQ(packet.bytes.size(), 15u);
    EXPECT_EQ(Bytes(packet.bytes.end() - 3, packet.bytes.end()), (Bytes{1, 2, 3}));
  }
}

TEST_F(AudioFramePacketizerTest, DropsFramesWhileUnboundDisabledOrEmpty) {
  push(1);  // unbound
  packetizer_.bindTransport(&stream_);
  packetizer_.enable(false);
  push(2);
  packetizer_.enable(true);
  Bytes empty;
  Frame frame = rtpFrame(empty);
  source_.push(frame);
  push(3);
  ASSERT_TRUE(stream_.audio().waitFor(1, 5s));
  // Only the last frame was sent: the sender saw it as its first.
  EXPECT_EQ(seqsOf(stream_.audio().take()), (std::vector<uint16_t>{0}));
  packetizer_.unbindTransport();
  push(4);
  EXPECT_TRUE(stream_.audio().take().empty());
}

TEST_F(AudioFramePacketizerTest, AsksForTheOwnerOnTheFirstFrameAndAfterEachSetOwner) {
  packetizer_.enable(false);
  push(1);  // disabled: no request
  EXPECT_EQ(requests(), 0u);
  packetizer_.enable(true);
  push(2);  // unbound, still asks
  push(3);
  EXPECT_EQ(requests(), 1u);
  packetizer_.setOwner("a");
  push(4);
  push(5);
  EXPECT_EQ(requests(), 1u);
  packetizer_.enable(false);
  packetizer_.enable(true);  // enabling does not re-arm
  push(6);
  EXPECT_EQ(requests(), 0u);
}

TEST_F(AudioFramePacketizerTest, DropsFramesOfItsOwnOwner) {
  packetizer_.bindTransport(&stream_);
  struct Case {
    const char* name;
    std::string own;
    std::string announced;  // by the source
    bool sent;
  };
  const Case cases[] = {
      {"same owner", "owner-1", "owner-1", false},
      {"other owner", "owner-1", "owner-2", true},
      {"no announced owner", "owner-1", "", true},
      {"no own owner", "", "owner-1", true},
      {"announced with its terminator", "owner-1", std::string("owner-1\0", 8), true},
      {"prefix", "owner-1", "owner-", true},
  };
  uint16_t seq = 0;
  for (const Case& c : cases) {
    packetizer_.setOwner(c.own);
    announceOwner(c.announced);
    push(++seq);
    EXPECT_EQ(stream_.audio().waitFor(1, c.sent ? 5s : 100ms), c.sent) << c.name;
    stream_.audio().take();
  }
  // Metadata while disabled is ignored: the last owner stays.
  packetizer_.setOwner("x");
  announceOwner("x");
  packetizer_.enable(false);
  announceOwner("y");
  packetizer_.enable(true);
  push(++seq);
  EXPECT_FALSE(stream_.audio().waitFor(1, 100ms));
}

TEST_F(AudioFramePacketizerTest, ReadyRtpFromOutsideGoesToTheStreamUnchanged) {
  Bytes packet = rtp(0, kOpus, 500, 1, kSourceSsrc, {9, 8, 7});
  char* bytes = reinterpret_cast<char*>(packet.data());
  const int len = static_cast<int>(packet.size());
  feruxExtra::RTPDataReceiver& receiver = packetizer_;
  receiver.receiveRtpData(bytes, len, feruxExtra::AUDIO, 0);  // unbound
  packetizer_.bindTransport(&stream_);
  packetizer_.enable(false);  // not looked at
  receiver.receiveRtpData(bytes, len, feruxExtra::AUDIO, 7);
  receiver.receiveRtpData(bytes, len, feruxExtra::VIDEO, 0);
  Bytes big(1501, 0x80);
  receiver.receiveRtpData(reinterpret_cast<char*>(big.data()), 1501, feruxExtra::AUDIO, 0);
  receiver.receiveRtpData(bytes, -1, feruxExtra::AUDIO, 0);
  const auto seen = stream_.audio().take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].bytes, packet);
  EXPECT_EQ(seen[0].type, ferux::AUDIO_PACKET);
}

TEST_F(AudioFramePacketizerTest, FeedbackGoesToTheSender) {
  packetizer_.bindTransport(&stream_);
  // A receiver report (RFC 3550 6.4.2) about the packetizer's SSRC.
  const uint32_t ssrc = packetizer_.getSsrc();
  Bytes report(32, 0);  // header, reporter SSRC, one report block
  report[0] = 0x81;
  report[1] = 0xC9;
  ferux::rtp_bytes::writeBig16(&report[2], 7);
  ferux::rtp_bytes::writeBig32(&report[4], 1);
  ferux::rtp_bytes::writeBig32(&report[8], ssrc);
  EXPECT_EQ(stream_.sendFeedback(report), static_cast<int>(report.size()));
  EXPECT_EQ(stream_.sendFeedback(Bytes{0xFF}), 1);  // junk is the sender's to drop
  EXPECT_EQ(packetizer_.sendPLI(), 0);
}

TEST(AudioFramePacketizerLifeTest, LeavesTheFeedbackLinkOfItsStreamWhenItGoesOrMoves) {
  // A packetizer that goes while its stream still names it takes itself out
  // of the stream's feedback link, and so does one bound elsewhere; a link
  // that names another packetizer by then is left alone. (Feedback to a
  // freed packetizer is a use after free under ASan.)
  auto config = noMid();
  FakeStream streams[2];
  auto gone = std::make_unique<AudioFramePacketizer>(config);
  gone->bindTransport(&streams[0]);
  gone->unbindTransport();  // unbinding keeps the link
  EXPECT_EQ(streams[0].feedbackLink(), static_cast<ferux::FeedbackSink*>(gone.get()));
  gone.reset();
  EXPECT_EQ(streams[0].feedbackLink(), nullptr);
  EXPECT_EQ(streams[0].sendFeedback(Bytes(8, 0)), -1);

  AudioFramePacketizer moving(config);
  AudioFramePacketizer last(config);
  moving.bindTransport(&streams[0]);
  moving.bindTransport(&streams[1]);
  EXPECT_EQ(streams[0].feedbackLink(), nullptr);
  EXPECT_EQ(streams[1].feedbackLink(), static_cast<ferux::FeedbackSink*>(&moving));
  {
    AudioFramePacketizer first(config);
    first.bindTransport(&streams[0]);
    last.bindTransport(&streams[0]);  // the last bound takes the link
  }
  EXPECT_EQ(streams[0].feedbackLink(), static_cast<ferux::FeedbackSink*>(&last));
}

// An extension block (RFC 8285) with one element, then one payload byte.
Bytes withElement(bool twoByte, uint8_t id, const std::string& value) {
  const size_t elementSize = (twoByte ? 2 : 1) + value.size();
  const size_t words = (elementSize + 3) / 4;
  Bytes block(4 + 4 * words + 1, 0);
  block[0] = twoByte ? 0x10 : 0xBE;
  block[1] = twoByte ? 0x00 : 0xDE;
  block[3] = static_cast<uint8_t>(words);
  if (twoByte) {
    block[4] = id;
    block[5] = static_cast<uint8_t>(value.size());
  } else {
    block[4] = static_cast<uint8_t>(id << 4 | (value.size() - 1));
  }
  std::copy(value.begin(), value.end(), block.begin() + 4 + (twoByte ? 2 : 1));
  block.back() = 0xF8;  // the payload
  return block;
}

TEST(AudioFramePacketizerLifeTest, WritesItsMidCutTo31CharactersIntoAnElementOfThatLength) {
  // Forwarded packets carry the MID only where they already have its
  // element under the configured id, with the (cut) MID's length.
  const std::string longMid(64, 'm');
  struct Row {
    const char* what;
    AudioFramePacketizer::Config config;
    Bytes in;        // the packet's extension block and payload
    Bytes expected;  // the same as it leaves
  };
  const Row rows[] = {
      {"one-byte element", {"a", 3}, withElement(false, 3, "x"), withElement(false, 3, "a")},
      {"64 characters, cut to 31",
       {longMid, 1},
       withElement(true, 1, std::string(31, 'x')),
       withElement(true, 1, std::string(31, 'm'))},
      {"an element of the uncut length",
       {longMid, 1},
       withElement(true, 1, std::string(32, 'x')),
       withElement(true, 1, std::string(32, 'x'))},
      {"an id that no element can have", {"a", 0xFFFFFFFF}, withElement(false, 3, "x"), withElement(false, 3, "x")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto config = row.config;
    FakeStream stream;
    framekit::PushSource source;
    AudioFramePacketizer packetizer(config);
    EXPECT_NE(packetizer.getSsrc(), 0u);
    EXPECT_FALSE(packetizer.init(config));  // the sender exists
    packetizer.bindTransport(&stream);
    source.addAudioDestination(&packetizer);
    Bytes packet = rtp(0x10, kOpus, 7, 960, kSourceSsrc, row.in);
    source.push(rtpFrame(packet));
    ASSERT_TRUE(stream.audio().waitFor(1, 5s));
    EXPECT_EQ(stream.audio().take()[0].bytes, rtp(0x10, kOpus, 0, 960, kSourceSsrc, row.expected));
  }
}

TEST(AudioFramesRoadTest, TwoPacketizersOnOneConstructorEachSendTheWholeSequence) {
  FakeStream publisher;
  FakeStream subscribers[2];
  auto config = noMid();
  AudioFrameConstructor constructor;
  AudioFramePacketizer first(config);
  AudioFramePacketizer second(config);
  constructor.bindTransport(&publisher, &publisher);
  first.bindTransport(&subscribers[0]);
  second.bindTransport(&subscribers[1]);
  constructor.addAudioDestination(&first);
  constructor.addAudioDestination(&second);

  const std::vector<uint16_t> in = {100, 101, 104, 104, 200, 199};
  for (uint16_t seq : in) {
    // With a level element, as a browser sends it.
    publisher.pushAudio(rtp(0x10, kOpus, seq, 960u * seq, kSourceSsrc, {0xBE, 0xDE, 0, 1, 0x10, 0x85, 0, 0, 7}));
  }
  for (auto& subscriber : subscribers) {
    ASSERT_TRUE(subscriber.audio().waitFor(in.size(), 5s));
    const auto packets = subscriber.audio().take();
    EXPECT_EQ(seqsOf(packets), (std::vector<uint16_t>{0, 1, 4, 4, 5, 6}));
    for (const auto& packet : packets) EXPECT_EQ(packet.bytes.back(), 7);
  }
  EXPECT_EQ(subscribers[0].getAudioSinkSSRC(), first.getSsrc());
  EXPECT_EQ(subscribers[1].getAudioSinkSSRC(), second.getSsrc());
  EXPECT_NE(first.getSsrc(), second.getSsrc());

  constructor.removeAudioDestination(&first);
  constructor.removeAudioDestination(&second);
}

}  // namespace
}  // namespace quib_base
