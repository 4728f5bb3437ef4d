// test-labels: tsan
// The audio frame objects across threads: packets, frames, feedback and
// sender output on their own threads while the script thread binds,
// unbinds, enables and sets owners; a packetizer destroyed while the
// stream's feedback keeps coming; and a constructor destroyed while a
// destination keeps sending it feedback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "quib_base/AudioFrameConstructor.h"
#include "quib_base/AudioFramePacketizer.h"
#include "quib_base/test/AudioFramesTestSupport.h"
#include "quib_base/test/PipelineTestSupport.h"

namespace quib_base {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::FakeStream;
using test::rtp;

constexpr uint8_t kOpus = 120;
constexpr int kRounds = 300;

const Bytes kReport = {0x81, 0xC9, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};

// Runs `body` on a thread until stopped.
class Loop {
 public:
  template <typename Body>
  explicit Loop(Body body)
      : m_thread([this, body]() mutable {
          while (!m_stop.load()) body();
        }) {}
  ~Loop() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;  // last: starts after m_stop
};

TEST(AudioFramesConcurrencyTest, RoadRunsWhileTheScriptThreadRebindsAndSetsOwners) {
  test::Watchdog watchdog(60s, "audio frame road under rebinding");
  FakeStream publisher;
  FakeStream subscribers[2];
  AudioFramePacketizer::Config config{"", 0xFFFFFFFF};
  AudioFrameConstructor constructor;
  AudioFramePacketizer packetizer(config);
  framekit::RecordingDestination dest;
  constructor.bindTransport(&publisher, &publisher);
  constructor.addAudioDestination(&packetizer);
  constructor.addAudioDestination(&dest);
  {
    std::atomic<uint16_t> seq{0};
    Loop media([&] {  // the publisher's worker
      publisher.pushAudio(rtp(0x10, kOpus, seq++, 0, 1, {0xBE, 0xDE, 0, 1, 0x10, 0x85, 0, 0, 9}));
    });
    Loop feedback([&] {  // the subscribers' workers and a destination's thread
      subscribers[0].sendFeedback(kReport);
      subscribers[1].sendFeedback(kReport);
      FeedbackMsg msg(AUDIO_FEEDBACK, RTCP_PACKET);
      msg.data.rtcp.len = 8;
      std::memcpy(msg.data.rtcp.buf, kReport.data(), kReport.size());
      dest.sendFeedback(msg);
    });
    for (int i = 0; i < kRounds; ++i) {  // the script thread
      packetizer.bindTransport(&subscribers[i % 2]);
      packetizer.setOwner(i % 3 ? "a" : "b");
      packetizer.enable(i % 5 != 0);
      constructor.enable(i % 7 != 0);
      if (i % 4 == 0) packetizer.unbindTransport();
      if (i % 6 == 0) constructor.unbindTransport();
      if (i % 6 == 3) constructor.bindTransport(&publisher, &publisher);
      std::this_thread::yield();
    }
    // Bound and enabled at the end: the road still carries packets.
    packetizer.bindTransport(&subscribers[0]);
    packetizer.enable(true);
    constructor.enable(true);
    subscribers[0].audio().take();
    EXPECT_TRUE(subscribers[0].audio().waitFor(1, 10s));
  }
  constructor.removeAudioDestination(&packetizer);
  constructor.removeAudioDestination(&dest);
  EXPECT_GT(dest.frames().take().size(), 0u);
}

TEST(AudioFramesConcurrencyTest, PacketizerDestroyedAfterItsStreamLetGoWhileFeedbackFlows) {
  test::Watchdog watchdog(60s, "packetizer destruction under feedback");
  AudioFramePacketizer::Config config{"", 0xFFFFFFFF};
  for (int round = 0; round < 20; ++round) {
    FakeStream stream;
    auto* packetizer = new AudioFramePacketizer(config);
    packetizer->bindTransport(&stream);
    std::atomic<int> delivered{0};
    std::atomic<bool> unlinked{false};
    {
      // The stream hands feedback over while holding its link under its
      // lock, so once the link is cleared nothing more reaches the packetizer.
      Loop feedback([&] {
        if (stream.sendFeedback(kReport, true) > 0) {
          ++delivered;
        } else {
          unlinked = true;
        }
      });
      while (delivered.load() < 3) std::this_thread::yield();
      // The documented order: the stream closes (and stops naming the
      // packetizer) first, then the packetizer goes.
      stream.unlinkFeedback();
      while (!unlinked.load()) std::this_thread::yield();
      delete packetizer;
    }
    EXPECT_EQ(stream.feedbackLink(), nullptr);
  }
}

// A constructor destroyed while a destination sends it RTCP feedback from
// its own thread: the destinations are cut off first, so no feedback
// reaches a constructor whose members are going (their lock destroyed under
// a caller: a race under TSan).
TEST(AudioFramesConcurrencyTest, ConstructorDestroyedWhileADestinationSendsItFeedback) {
  test::Watchdog watchdog(60s, "constructor destruction under feedback");
  FeedbackMsg msg(AUDIO_FEEDBACK, RTCP_PACKET);
  msg.data.rtcp.len = 8;
  std::memcpy(msg.data.rtcp.buf, kReport.data(), kReport.size());
  for (int round = 0; round < 50; ++round) {
    FakeStream publisher;
    framekit::RecordingDestination dest;
    auto* constructor = new AudioFrameConstructor();
    constructor->bindTransport(&publisher, &publisher);
    constructor->addAudioDestination(&dest);
    {
      Loop feedback([&] { dest.sendFeedback(msg); });
      ASSERT_TRUE(publisher.feedback().waitFor(3, 5s));
      delete constructor;
    }
    EXPECT_FALSE(dest.hasAudioSource());
  }
}

}  // namespace
}  // namespace quib_base
