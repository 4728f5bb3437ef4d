// test-labels: tsan
// The end of a video frame packetizer while feedback is in flight, over a
// stand-in adapter library whose sender holds each feedback call inside it.
#include "quib_base/VideoFramePacketizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "FakeKorvel.h"
#include "StreamDouble.h"
#include "Watchdog.h"

namespace {

using namespace std::chrono_literals;
using quib_base::VideoFramePacketizer;

class VideoFramePacketizerLifeTest : public ferux_test::WatchdogTest {};

// The subscriber's stream hands RTCP to its packetizer from several threads
// and calls outside its lock, as a connection's stream does; the packetizer
// is destroyed while every one of those calls is inside its sender. The
// destruction waits until they have left, then the sender goes, and the
// stream no longer names the packetizer. (A sender freed under a call is a
// use after free under ASan, a race under TSan.)
TEST_F(VideoFramePacketizerLifeTest, DestructionWaitsForFeedbackInsideTheSender) {
  fake_korvel::clear();
  VideoFramePacketizer::Config config;
  frames_test::StreamDouble stream;
  auto packetizer = std::make_unique<VideoFramePacketizer>(config);
  packetizer->bindTransport(&stream);
  const std::shared_ptr<fake_korvel::SenderRecord> sender = fake_korvel::korvels().back()->sender(0);
  ASSERT_NE(sender, nullptr);
  std::promise<void> release;
  sender->holdFeedback = release.get_future().share();

  constexpr int kCalls = 4;
  const frames_test::Bytes rtcp = {0x81, 0xCE, 0x00, 0x02, 0, 0, 0, 1, 0x5E, 0x4D, 0x00, 0x01};  // a PLI
  std::vector<std::thread> storm;
  for (int i = 0; i < kCalls; ++i) storm.emplace_back([&] { stream.sendFeedback(rtcp); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (sender->feedbackInside < kCalls && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(sender->feedbackInside.load(), kCalls);

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    packetizer.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(destroyed.load());
  EXPECT_FALSE(sender->destroyed.load()) << "the sender went with feedback inside it";
  release.set_value();
  for (auto& thread : storm) thread.join();
  destroyer.join();
  EXPECT_TRUE(sender->destroyed.load());
  EXPECT_FALSE(sender->destroyedUnderFeedback.load());
  EXPECT_EQ(stream.feedbackSink(), nullptr);
  EXPECT_EQ(stream.sendFeedback(rtcp), -1);
}

}  // namespace
