// test-labels: tsan
// The video frame packetizer over korvel's video sender: what its settings
// make of the RTP, binding and unbinding a subscriber's stream, the
// subscriber's feedback to the sender and the sender's key-frame requests
// to the frame source, the self-request schedule, the packet-size bound, and
// frames, feedback, enable and binding from their threads at once.
#include "quib_base/VideoFramePacketizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FrameObjectsTestSupport.h"
#include "Watchdog.h"
#include "korvel/test/send/SendAdapterTestUtil.h"
#include "quib_base/testkit/FrameKit.h"

namespace {

using namespace std::chrono_literals;
using frames_test::Bytes;
using frames_test::parseRtp;
using frames_test::StreamDouble;
using quib_base::VideoFramePacketizer;

constexpr int kVp8PayloadType = 100;

// Pushes VP8 frames (the first a key frame) from a kit source.
class FramePusher {
 public:
  explicit FramePusher(framekit::PushSource& source) : m_source(source) {}
  void push(bool key) {
    quib_base::Frame frame = korvel::test::VideoFrame(quib_base::FRAME_FORMAT_VP8, m_payload, m_timestamp, key);
    m_timestamp += 3000;
    m_source.push(frame);
  }

 private:
  framekit::PushSource& m_source;
  Bytes m_payload = Bytes(300, 0x5A);
  uint32_t m_timestamp = 90000;
};

size_t keyFrameRequests(framekit::PushSource& source) {
  size_t n = 0;
  for (const auto& f : source.feedback().take()) {
    n += f.type == quib_base::VIDEO_FEEDBACK && f.cmd == quib_base::REQUEST_KEY_FRAME;
  }
  return n;
}

// The RTP among what a stream was given (the sender's reports may come in
// between at any time).
std::vector<Bytes> rtpOf(frames_test::PacketLog& log) {
  std::vector<Bytes> rtp;
  for (Bytes& packet : log.packets()) {
    const bool rtcp = packet.size() >= 2 && packet[1] >= 200 && packet[1] <= 206;
    if (!rtcp) rtp.push_back(std::move(packet));
  }
  return rtp;
}

class VideoFramePacketizerTest : public ferux_test::WatchdogTest {
 protected:
  StreamDouble subscriber_;
  framekit::PushSource source_;
  FramePusher frames_{source_};
};

// One key frame through packetizers of several settings; the packets show
// the payload types and header extensions that the settings asked for.
TEST_F(VideoFramePacketizerTest, SettingsShapeTheRtp) {
  const std::string longMid(40, 'm');
  struct Case {
    const char* what;
    VideoFramePacketizer::Config config;
    int payloadType;                        // of every media packet
    std::map<int, std::string> extensions;  // id -> value ("" : any value)
  };
  auto config = [](bool red, bool fec, bool tcc, uint32_t tccId, std::string mid, uint32_t midId) {
    VideoFramePacketizer::Config c;
    c.enableRed = red;
    c.enableUlpfec = fec;
    c.enableTransportcc = tcc;
    c.transportccExt = tccId;
    c.mid = std::move(mid);
    c.midExtId = midId;
    return c;
  };
  const Case cases[] = {
      {"plain", config(false, false, false, 5, "", 1), kVp8PayloadType, {}},
      {"RED", config(true, false, false, 0, "", 0), VideoFramePacketizer::kRedPayloadType, {}},
      {"RED and ULPFEC", config(true, true, false, 0, "", 0), VideoFramePacketizer::kRedPayloadType, {}},
      {"transport-wide numbers on id 5", config(false, false, true, 5, "", 0), kVp8PayloadType, {{5, ""}}},
      {"MID on id 1, cut to 31",
       config(false, false, false, 0, longMid, 1),
       kVp8PayloadType,
       {{1, longMid.substr(0, 31)}}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    StreamDouble subscriber;
    framekit::PushSource source;
    FramePusher frames(source);
    VideoFramePacketizer packetizer(c.config);
    source.addVideoDestination(&packetizer);
    packetizer.bindTransport(&subscriber);
    frames.push(true);
    source.removeVideoDestination(&packetizer);
    const std::vector<Bytes> packets = rtpOf(subscriber.delivered());
    ASSERT_FALSE(packets.empty());
    for (const Bytes& packet : packets) {
      const frames_test::RtpView rtp = parseRtp(packet);
      ASSERT_TRUE(rtp.ok);
      EXPECT_EQ(rtp.ssrc, packetizer.getSsrc());
      EXPECT_EQ(rtp.payloadType, c.payloadType);
      if (c.payloadType == VideoFramePacketizer::kRedPayloadType) {
        EXPECT_EQ(packet.at(rtp.payloadOffset), kVp8PayloadType);  // the primary block, last (F bit 0)
      }
      EXPECT_EQ(rtp.extensions.size(), c.extensions.size());
      for (const auto& [id, value] : c.extensions) {
        ASSERT_EQ(rtp.extensions.count(id), 1u) << "extension " << id;
        if (!value.empty()) {
          EXPECT_EQ(std::string(rtp.extensions.at(id).begin(), rtp.extensions.at(id).end()), value);
        }
      }
    }
    for (ferux::packetType type : subscriber.delivered().types()) EXPECT_EQ(type, ferux::VIDEO_PACKET);
  }
}

TEST_F(VideoFramePacketizerTest, BindingSetsTheSinkSsrcAndTheFeedbackLinkAndUnbindingDropsPackets) {
  VideoFramePacketizer::Config config;
  VideoFramePacketizer packetizer(config);
  const uint32_t ssrc = packetizer.getSsrc();
  EXPECT_NE(ssrc, 0u);
  source_.addVideoDestination(&packetizer);
  frames_.push(true);  // unbound: packetized, nothing delivered
  EXPECT_EQ(rtpOf(subscriber_.delivered()).size(), 0u);

  packetizer.bindTransport(&subscriber_);
  EXPECT_EQ(packetizer.getSsrc(), ssrc);
  EXPECT_EQ(subscriber_.getVideoSinkSSRC(), ssrc);
  EXPECT_EQ(subscriber_.feedbackSink(), static_cast<ferux::FeedbackSink*>(&packetizer));
  frames_.push(false);
  EXPECT_EQ(rtpOf(subscriber_.delivered()).size(), 1u);

  packetizer.unbindTransport();
  frames_.push(false);
  EXPECT_EQ(rtpOf(subscriber_.delivered()).size(), 1u);
  EXPECT_EQ(subscriber_.getVideoSinkSSRC(), ssrc);
  // The stream's feedback still reaches the sender, whose key-frame request
  // goes up to the source.
  keyFrameRequests(source_);
  const Bytes pli = korvel::test::Pli(ssrc);
  EXPECT_EQ(subscriber_.sendFeedback(pli), static_cast<int>(pli.size()));
  EXPECT_EQ(keyFrameRequests(source_), 1u);
  EXPECT_EQ(packetizer.sendPLI(), 0);
  EXPECT_EQ(packetizer.sendFirPacket(), 0);
  EXPECT_EQ(keyFrameRequests(source_), 1u);

  // A second packetizer bound to the stream takes its feedback over.
  VideoFramePacketizer other(config);
  other.bindTransport(&subscriber_);
  EXPECT_EQ(subscriber_.feedbackSink(), static_cast<ferux::FeedbackSink*>(&other));
  EXPECT_EQ(subscriber_.getVideoSinkSSRC(), other.getSsrc());
  source_.removeVideoDestination(&packetizer);
}

TEST_F(VideoFramePacketizerTest, PacketsThatDoNotFitAPacketRecordAreDropped) {
  VideoFramePacketizer::Config config;
  VideoFramePacketizer packetizer(config);
  packetizer.bindTransport(&subscriber_);
  struct Row {
    int length;
    bool delivered;
  };
  const Row rows[] = {{ferux::DataPacket::kMaxLength, true},
                      {ferux::DataPacket::kMaxLength + 1, false},
                      {64 * 1024, false},
                      {0, false},
                      {-1, false}};
  Bytes bytes(64 * 1024, 0x80);
  std::vector<Bytes> expected;
  for (const Row& row : rows) {
    packetizer.onAdapterData(reinterpret_cast<char*>(bytes.data()), row.length);
    if (row.delivered) expected.emplace_back(bytes.begin(), bytes.begin() + row.length);
  }
  EXPECT_EQ(rtpOf(subscriber_.delivered()), expected);
}

// With self requests the source is asked just before the 11th, 31st, 61st
// and 151st frame passed on, counted again from enable(true) but not from a
// change of source; frames while disabled count for nothing.
TEST_F(VideoFramePacketizerTest, SelfRequestsFollowTheirScheduleAndDisabledFramesAreNotCounted) {
  VideoFramePacketizer::Config config;
  config.selfRequestKeyframe = true;
  VideoFramePacketizer packetizer(config);
  packetizer.bindTransport(&subscriber_);
  source_.addVideoDestination(&packetizer);

  packetizer.enable(false);
  for (int i = 0; i < 20; ++i) frames_.push(true);
  EXPECT_EQ(rtpOf(subscriber_.delivered()).size(), 0u);
  EXPECT_EQ(keyFrameRequests(source_), 0u);
  packetizer.enable(true);

  // Requests seen after each frame, from the first frame passed on.
  auto runSchedule = [&](int frames) {
    std::vector<int> at;
    for (int n = 1; n <= frames; ++n) {
      frames_.push(n == 1);
      if (keyFrameRequests(source_)) at.push_back(n);
    }
    return at;
  };
  EXPECT_EQ(runSchedule(200), (std::vector<int>{11, 31, 61, 151}));

  packetizer.enable(true);
  EXPECT_EQ(runSchedule(40), (std::vector<int>{11, 31}));

  framekit::PushSource otherSource;  // a new source resets the sender, not the count
  otherSource.addVideoDestination(&packetizer);
  FramePusher otherFrames(otherSource);
  otherFrames.push(true);
  std::vector<int> at;
  for (int n = 42; n <= 70; ++n) {
    otherFrames.push(false);
    if (keyFrameRequests(otherSource)) at.push_back(n);
  }
  EXPECT_EQ(at, std::vector<int>{61});
  source_.removeVideoDestination(&packetizer);
  otherSource.removeVideoDestination(&packetizer);

  VideoFramePacketizer::Config plain;
  VideoFramePacketizer quiet(plain);
  framekit::PushSource quietSource;
  FramePusher quietFrames(quietSource);
  quietSource.addVideoDestination(&quiet);
  for (int n = 0; n < 160; ++n) quietFrames.push(n == 0);
  EXPECT_EQ(keyFrameRequests(quietSource), 0u);
  quietSource.removeVideoDestination(&quiet);
}

// Frames on a decoding thread, the subscriber's RTCP on its worker, the
// script thread enabling, disabling, binding and unbinding; then the source
// lets the packetizer go, the stream stops, and the packetizer is destroyed.
TEST_F(VideoFramePacketizerTest, FramesFeedbackEnableAndBindingFromTheirThreadsAreClean) {
  VideoFramePacketizer::Config config;
  config.enableRed = true;
  config.enableUlpfec = true;
  config.selfRequestKeyframe = true;
  config.mid = "v";
  config.midExtId = 1;
  auto packetizer = std::make_unique<VideoFramePacketizer>(config);
  packetizer->bindTransport(&subscriber_);
  source_.addVideoDestination(packetizer.get());
  const uint32_t ssrc = packetizer->getSsrc();

  std::atomic<bool> running{true};
  std::thread decoding([&] {
    for (int n = 0; running; ++n) {
      frames_.push(n % 15 == 0);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread worker([&] {
    const Bytes pli = korvel::test::Pli(ssrc);
    const Bytes nack = korvel::test::Nack(ssrc, {1, 2, 3});
    for (int n = 0; running; ++n) {
      subscriber_.sendFeedback(n % 2 ? pli : nack);
      std::this_thread::sleep_for(2ms);
    }
  });
  // Rebinding goes to another stream: a stream's feedback link has no lock,
  // so the one whose feedback is flowing is bound once, before.
  StreamDouble other;
  for (int i = 0; i < 100; ++i) {
    packetizer->enable(i % 3 != 0);
    if (i % 4 == 0) packetizer->unbindTransport();
    if (i % 4 == 2) packetizer->bindTransport(&other);
    std::this_thread::sleep_for(3ms);
  }
  packetizer->enable(true);
  packetizer->bindTransport(&other);
  other.delivered().clear();
  EXPECT_TRUE(other.delivered().waitFor(5, 5s));

  source_.removeVideoDestination(packetizer.get());
  running = false;
  decoding.join();
  worker.join();
  packetizer.reset();
  EXPECT_GT(source_.feedback().take().size(), 0u);
}

}  // namespace
