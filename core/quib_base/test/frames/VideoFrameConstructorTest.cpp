// test-labels: tsan
// The video frame constructor over a stand-in adapter library that records
// what the constructor asks of it: packet sorting and receiver creation,
// enable, key-frame coalescing on the shared one-second timer, frames, the
// video-information texts, the receiver's RTCP, a shared adapter object, and
// everything at once from the threads that drive a constructor.
#include "quib_base/VideoFrameConstructor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FakeKorvel.h"
#include "FrameObjectsTestSupport.h"
#include "Watchdog.h"
#include "korvel/test/send/SendAdapterTestUtil.h"
#include "quib_base/testkit/FrameKit.h"

namespace {

using namespace std::chrono_literals;
using frames_test::Bytes;
using frames_test::FeedbackRecorder;
using frames_test::InfoTexts;
using frames_test::StreamDouble;
using frames_test::TickWaiter;
using korvel::test::RtpPacketBytes;
using quib_base::FeedbackMsg;
using quib_base::VideoFrameConstructor;

constexpr uint32_t kSsrc = 0x11223344;

Bytes rtp(uint32_t ssrc, uint16_t seq = 1, uint8_t pt = 100, bool marker = false) {
  return RtpPacketBytes(seq, 9000u * seq, ssrc, Bytes(40, 0x42), pt, marker);
}

Bytes rtcp(uint8_t type, size_t size = 28) {
  Bytes b(size, 0);
  b[0] = 0x80;
  b[1] = type;
  return b;
}

quib_base::Frame vp8Frame(Bytes& payload, bool key) {
  return korvel::test::VideoFrame(quib_base::FRAME_FORMAT_VP8, payload, 3000, key);
}

FeedbackMsg keyFrameRequest() { return FeedbackMsg(quib_base::VIDEO_FEEDBACK, quib_base::REQUEST_KEY_FRAME); }

class VideoFrameConstructorTest : public ferux_test::WatchdogTest {
 protected:
  void SetUp() override { fake_korvel::clear(); }
  void TearDown() override { EXPECT_EQ(fake_korvel::liveReceivers(), 0); }

  // The adapter object of the constructor made n-th in this test.
  std::shared_ptr<fake_korvel::KorvelRecord> korvel(size_t n = 0) { return fake_korvel::korvels().at(n); }

  // A constructor bound to `stream_`, receiving for kSsrc.
  std::unique_ptr<VideoFrameConstructor> receiving(quib_base::VideoInfoListener* listener = nullptr) {
    auto constructor = std::make_unique<VideoFrameConstructor>(listener, 0);
    constructor->bindTransport(&stream_, &publisherFeedback_);
    EXPECT_GT(stream_.feed(rtp(kSsrc)), 0);
    return constructor;
  }

  StreamDouble stream_;
  FeedbackRecorder publisherFeedback_;
};

TEST_F(VideoFrameConstructorTest, BindingMakesItTheStreamsVideoAndEventSink) {
  VideoFrameConstructor constructor(nullptr, 0);
  constructor.bindTransport(&stream_, &publisherFeedback_);
  EXPECT_EQ(stream_.videoSink(), &constructor);
  EXPECT_EQ(stream_.eventSink(), &constructor);
  constructor.unbindTransport();
  // The stream is not told: it still delivers, and packets are still taken.
  EXPECT_EQ(stream_.videoSink(), &constructor);
  EXPECT_EQ(stream_.feed(rtp(kSsrc)), static_cast<int>(rtp(kSsrc).size()));
  EXPECT_EQ(korvel()->receiverCount(), 1u);
}

// Each row is fed in turn to one constructor; the receiver appears at the
// first RTP packet with a non-zero SSRC, and that packet is its first.
TEST_F(VideoFrameConstructorTest, PacketsAreSortedAndTheFirstNonZeroSsrcCreatesTheReceiver) {
  VideoFrameConstructor constructor(nullptr, 7);
  constructor.bindTransport(&stream_, &publisherFeedback_);
  struct Row {
    const char* what;
    Bytes packet;
    bool taken;           // result is the length, else 0
    size_t receivers;     // receivers made so far
    int receiverPackets;  // packets the receiver got so far
  };
  const Row rows[] = {
      {"sender report", rtcp(200), false, 0, 0},
      {"source description", rtcp(202), false, 0, 0},
      {"receiver report", rtcp(201), false, 0, 0},
      {"transport feedback", rtcp(205), false, 0, 0},
      {"payload feedback", rtcp(206), false, 0, 0},
      {"marker with payload type 70", rtp(kSsrc, 1, 70, true), false, 0, 0},
      {"shorter than an RTP header", Bytes(11, 0x80), false, 0, 0},
      {"SSRC 0", rtp(0, 1), true, 0, 0},
      {"SSRC 0 again", rtp(0, 2), true, 0, 0},
      {"first non-zero SSRC", rtp(kSsrc, 3), true, 1, 1},
      {"marker with payload type 100", rtp(kSsrc, 4, 100, true), true, 1, 2},
      {"another SSRC, same receiver", rtp(0x55667788, 5), true, 1, 3},
      {"sender report while receiving", rtcp(200), false, 1, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(stream_.feed(row.packet), row.taken ? static_cast<int>(row.packet.size()) : 0);
    EXPECT_EQ(korvel()->receiverCount(), row.receivers);
    if (row.receivers) {
      EXPECT_EQ(korvel()->receiver(0)->packets, row.receiverPackets);
    }
  }
  auto receiver = korvel()->receiver(0);
  EXPECT_EQ(receiver->firstPacket, rtp(kSsrc, 3));
  const korvel::Korvel::Config& config = receiver->config;
  EXPECT_EQ(config.ssrc, kSsrc);
  EXPECT_EQ(config.transport_cc, 7);
  EXPECT_EQ(config.red_payload, 0);
  EXPECT_EQ(config.ulpfec_payload, 0);
  EXPECT_EQ(config.mid[0], '\0');
  EXPECT_EQ(config.mid_ext, 0);
  EXPECT_EQ(config.rtp_listener, static_cast<korvel::AdapterDataListener*>(&constructor));
  EXPECT_EQ(config.stats_listener, static_cast<korvel::AdapterStatsListener*>(&constructor));
  EXPECT_EQ(config.frame_listener, static_cast<korvel::AdapterFrameListener*>(&constructor));
  EXPECT_EQ(config.feedback_listener, nullptr);
}

TEST_F(VideoFrameConstructorTest, DisablingDestroysTheReceiverAndEnablingWaitsForTheNextSsrc) {
  auto constructor = receiving();
  auto first = korvel()->receiver(0);
  constructor->enable(true);  // receiving: one key-frame request
  EXPECT_EQ(first->keyFrameRequests, 1);

  constructor->enable(false);
  EXPECT_TRUE(first->destroyed);
  for (const Bytes& packet : {rtp(kSsrc, 2), rtp(0x99, 3), rtcp(200)}) EXPECT_EQ(stream_.feed(packet), 0);
  EXPECT_EQ(korvel()->receiverCount(), 1u);
  EXPECT_EQ(constructor->RequestKeyFrame(), 0);
  constructor->onFeedback(keyFrameRequest());
  EXPECT_EQ(first->keyFrameRequests, 1);

  constructor->enable(true);  // waiting: the request finds no receiver
  EXPECT_EQ(stream_.feed(rtp(0, 4)), static_cast<int>(rtp(0, 4).size()));
  EXPECT_EQ(korvel()->receiverCount(), 1u);
  stream_.feed(rtp(0x99, 5));
  ASSERT_EQ(korvel()->receiverCount(), 2u);
  EXPECT_EQ(korvel()->receiver(1)->config.ssrc, 0x99u);
  EXPECT_EQ(korvel()->receiver(1)->packets, 1);
  EXPECT_FALSE(korvel()->destroyed);  // the adapter object stays
}

// Each case runs in its own timer period: the requests right after a tick,
// then what the receiver got at once and after the next tick.
TEST_F(VideoFrameConstructorTest, KeyFrameRequestsAreCoalescedPerTimerPeriod) {
  auto constructor = receiving();
  auto receiver = korvel()->receiver(0);
  FeedbackMsg bitrate(quib_base::VIDEO_FEEDBACK, quib_base::SET_BITRATE);
  bitrate.data.kbps = 300;
  const FeedbackMsg audioRequest(quib_base::AUDIO_FEEDBACK, quib_base::REQUEST_KEY_FRAME);
  struct Case {
    const char* what;
    std::vector<FeedbackMsg> messages;
    int atOnce;
    int afterTick;
  };
  const Case cases[] = {
      {"one request", {keyFrameRequest()}, 1, 1},
      {"three requests", {keyFrameRequest(), keyFrameRequest(), keyFrameRequest()}, 1, 2},
      {"none", {}, 0, 0},
      {"bit rate and audio feedback", {bitrate, audioRequest, audioRequest}, 0, 0},
  };
  TickWaiter ticks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ticks.waitForTickEnd();
    const int before = receiver->keyFrameRequests;
    for (const FeedbackMsg& msg : c.messages) constructor->onFeedback(msg);
    EXPECT_EQ(receiver->keyFrameRequests - before, c.atOnce);
    ticks.waitForTickEnd();
    EXPECT_EQ(receiver->keyFrameRequests - before, c.afterTick);
  }
  // The script's request is not coalesced.
  ticks.waitForTickEnd();
  const int before = receiver->keyFrameRequests;
  constructor->onFeedback(keyFrameRequest());
  for (int i = 0; i < 3; ++i) constructor->RequestKeyFrame();
  EXPECT_EQ(receiver->keyFrameRequests - before, 4);
}

// Destinations on several threads asking at once within one period.
TEST_F(VideoFrameConstructorTest, RequestsOfSeveralDestinationsInOnePeriodGiveOneRequestAtOnce) {
  auto constructor = receiving();
  auto receiver = korvel()->receiver(0);
  std::vector<std::unique_ptr<framekit::RecordingDestination>> destinations;
  for (int i = 0; i < 4; ++i) {
    destinations.push_back(std::make_unique<framekit::RecordingDestination>());
    constructor->addVideoDestination(destinations.back().get());
  }
  TickWaiter ticks;
  ticks.waitForTickEnd();
  std::vector<std::thread> threads;
  for (auto& destination : destinations) {
    threads.emplace_back([&destination] {
      for (int i = 0; i < 5; ++i) destination->sendFeedback(keyFrameRequest());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(receiver->keyFrameRequests, 1);
  ticks.waitForTickEnd();
  EXPECT_EQ(receiver->keyFrameRequests, 2);
  ticks.waitForTickEnd();  // nothing pending any more
  EXPECT_EQ(receiver->keyFrameRequests, 2);
  for (auto& destination : destinations) constructor->removeVideoDestination(destination.get());
}

TEST_F(VideoFrameConstructorTest, FramesReachTheDestinationsOnlyWhileEnabled) {
  auto constructor = receiving();
  framekit::RecordingDestination destination;
  constructor->addVideoDestination(&destination);
  auto* listener = korvel()->receiver(0)->config.frame_listener;
  Bytes payload(500, 0x33);
  listener->onAdapterFrame(vp8Frame(payload, true));
  auto frames = destination.frames().take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, payload);
  EXPECT_EQ(frames[0].frame.format, quib_base::FRAME_FORMAT_VP8);
  EXPECT_TRUE(frames[0].frame.additionalInfo.video.isKeyFrame);

  constructor->enable(false);  // a frame still in flight from the old receiver is dropped
  listener->onAdapterFrame(vp8Frame(payload, false));
  EXPECT_TRUE(destination.frames().take().empty());
  constructor->removeVideoDestination(&destination);
}

TEST_F(VideoFrameConstructorTest, StatisticsBecomeVideoInformationTexts) {
  struct Case {
    int width, height;
    const char* text;
  };
  const Case cases[] = {
      {640, 480, R"({"video": {"parameters": {"resolution": {"width":640, "height":480}}}})"},
      {1280, 720, R"({"video": {"parameters": {"resolution": {"width":1280, "height":720}}}})"},
      {0, -1, R"({"video": {"parameters": {"resolution": {"width":0, "height":-1}}}})"},
  };
  InfoTexts info;
  auto constructor = receiving(&info);
  auto* stats = korvel()->receiver(0)->config.stats_listener;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    stats->onAdapterStats({c.width, c.height, quib_base::FRAME_FORMAT_VP8, 1234});
    expected.push_back(c.text);
  }
  EXPECT_EQ(info.texts(), expected);

  // Without a listener nothing is produced (and nothing breaks).
  VideoFrameConstructor silent(nullptr, 0);
  silent.bindTransport(&stream_, nullptr);
  stream_.feed(rtp(kSsrc));
  korvel(1)->receiver(0)->config.stats_listener->onAdapterStats({640, 480, quib_base::FRAME_FORMAT_VP8, 0});
  EXPECT_EQ(info.texts().size(), expected.size());
}

TEST_F(VideoFrameConstructorTest, ReceiverRtcpReachesTheFeedbackSinkOnlyWhileBoundAndWhenItFits) {
  VideoFrameConstructor constructor(nullptr, 0);
  Bytes pli = korvel::test::Pli(kSsrc);
  constructor.onAdapterData(reinterpret_cast<char*>(pli.data()), static_cast<int>(pli.size()));  // unbound
  constructor.bindTransport(&stream_, &publisherFeedback_);
  struct Row {
    Bytes bytes;
    bool passes;
  };
  Bytes longest(ferux::DataPacket::kMaxLength, 0x81);
  Bytes tooLong(ferux::DataPacket::kMaxLength + 1, 0x81);
  const Row rows[] = {{pli, true}, {longest, true}, {tooLong, false}, {Bytes(), false}};
  std::vector<Bytes> expected;
  for (Row row : rows) {
    constructor.onAdapterData(reinterpret_cast<char*>(row.bytes.data()), static_cast<int>(row.bytes.size()));
    if (row.passes) expected.push_back(row.bytes);
  }
  EXPECT_EQ(publisherFeedback_.received().packets(), expected);
  for (ferux::packetType type : publisherFeedback_.received().types()) EXPECT_EQ(type, ferux::VIDEO_PACKET);

  constructor.unbindTransport();
  constructor.onAdapterData(reinterpret_cast<char*>(pli.data()), static_cast<int>(pli.size()));
  EXPECT_EQ(publisherFeedback_.received().size(), expected.size());
}

TEST_F(VideoFrameConstructorTest, AConstructorWithABaseSharesItsAdapterObjectAndOutlivesIt) {
  auto base = std::make_unique<VideoFrameConstructor>(nullptr, 0);
  auto other = std::make_unique<VideoFrameConstructor>(base.get(), nullptr, 3);
  ASSERT_EQ(fake_korvel::korvels().size(), 1u);  // no adapter object of its own
  StreamDouble otherStream;
  base->bindTransport(&stream_, nullptr);
  other->bindTransport(&otherStream, nullptr);
  stream_.feed(rtp(kSsrc));
  otherStream.feed(rtp(0x77));
  ASSERT_EQ(korvel()->receiverCount(), 2u);
  auto otherReceiver = korvel()->receiver(1);
  EXPECT_EQ(otherReceiver->config.ssrc, 0x77u);
  EXPECT_EQ(otherReceiver->config.transport_cc, 3);

  base.reset();
  EXPECT_TRUE(korvel()->receiver(0)->destroyed);
  EXPECT_FALSE(korvel()->destroyed);
  otherStream.feed(rtp(0x77, 2));
  other->RequestKeyFrame();
  EXPECT_EQ(otherReceiver->packets, 2);
  EXPECT_EQ(otherReceiver->keyFrameRequests, 1);

  other.reset();
  EXPECT_TRUE(otherReceiver->destroyed);
  EXPECT_TRUE(korvel()->destroyed);
}

// The threads of a live constructor at once: the stream's worker feeding
// packets, the decoding thread delivering frames to destinations, the
// destinations asking for key frames, the timer ticking, and the script
// thread switching it off and on. Then the stream stops, and the constructor
// goes while its destinations are still asking.
TEST_F(VideoFrameConstructorTest, EnableAndDestructionWhileStreamingAreClean) {
  InfoTexts info;
  auto constructor = receiving(&info);
  std::vector<std::unique_ptr<framekit::RecordingDestination>> destinations(3);
  for (auto& destination : destinations) {
    destination = std::make_unique<framekit::RecordingDestination>();
    constructor->addVideoDestination(destination.get());
  }
  // The listeners are the constructor itself whatever receiver is current.
  auto* frames = korvel()->receiver(0)->config.frame_listener;
  auto* stats = korvel()->receiver(0)->config.stats_listener;
  auto* rtcpOut = korvel()->receiver(0)->config.rtp_listener;

  std::atomic<bool> streaming{true};
  std::atomic<bool> asking{true};
  std::thread worker([&] {
    for (uint16_t seq = 1; streaming; ++seq) {
      stream_.feed(rtp(kSsrc, seq));
      std::this_thread::sleep_for(100us);
    }
  });
  std::thread decoding([&] {
    Bytes payload(800, 0x21);
    Bytes pli = korvel::test::Pli(kSsrc);
    for (int n = 0; streaming; ++n) {
      frames->onAdapterFrame(vp8Frame(payload, n % 30 == 0));
      if (n % 50 == 0) stats->onAdapterStats({640, 480, quib_base::FRAME_FORMAT_VP8, 0});
      rtcpOut->onAdapterData(reinterpret_cast<char*>(pli.data()), static_cast<int>(pli.size()));
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::thread> askers;
  for (auto& destination : destinations) {
    askers.emplace_back([&] {
      while (asking) destination->sendFeedback(keyFrameRequest());
    });
  }
  for (int i = 0; i < 200; ++i) {
    constructor->enable(i % 2 == 1);
    if (i % 20 == 0) std::this_thread::sleep_for(5ms);
  }
  constructor->enable(true);
  std::this_thread::sleep_for(1100ms);  // at least one tick with requests pending

  streaming = false;  // the stream is closed before the constructor goes
  worker.join();
  decoding.join();
  const size_t made = korvel()->receiverCount();
  EXPECT_GT(made, 1u);
  EXPECT_GT(korvel()->receiver(made - 1)->keyFrameRequests, 0);
  constructor.reset();
  for (auto& destination : destinations) EXPECT_FALSE(destination->hasVideoSource());
  asking = false;
  for (auto& thread : askers) thread.join();
  EXPECT_FALSE(info.texts().empty());
  EXPECT_GT(publisherFeedback_.received().size(), 0u);
}

}  // namespace
