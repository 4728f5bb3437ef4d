// test-labels: tsan
#include "quib_base/testkit/FrameKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "PipelineTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Later tests deliver from media threads while the test thread waits: the
// kit must record every frame and message intact across threads.
TEST(FrameKitTest, RecordsFramesAndFeedbackFromOtherThreads) {
  quib_base::test::Watchdog watchdog(std::chrono::seconds(60), "FrameKitTest");
  framekit::PushSource source;
  framekit::RecordingDestination dest;
  source.addVideoDestination(&dest);
  constexpr int kThreads = 4;
  constexpr int kFrames = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFrames; ++i) {
        uint8_t payload[3] = {static_cast<uint8_t>(t), static_cast<uint8_t>(i), 0xEE};
        quib_base::Frame frame{};
        frame.format = quib_base::FRAME_FORMAT_VP8;
        frame.payload = payload;
        frame.length = sizeof(payload);
        frame.timeStamp = static_cast<uint32_t>(t * kFrames + i);
        frame.additionalInfo.video = {640, 480, i == 0};
        source.push(frame);
        quib_base::FeedbackMsg msg(quib_base::VIDEO_FEEDBACK, quib_base::SET_BITRATE);
        msg.data.kbps = static_cast<uint16_t>(i);
        dest.sendFeedback(msg);
      }
    });
  }
  ASSERT_TRUE(dest.frames().waitFor(kThreads * kFrames, 10s));
  ASSERT_TRUE(source.feedback().waitFor(kThreads * kFrames, 10s));
  for (auto& thread : threads) thread.join();

  std::vector<bool> seen(kThreads * kFrames);
  for (const framekit::RecordedFrame& got : dest.frames().take()) {
    const uint32_t t = got.frame.timeStamp / kFrames, i = got.frame.timeStamp % kFrames;
    ASSERT_EQ(got.payload, (std::vector<uint8_t>{static_cast<uint8_t>(t), static_cast<uint8_t>(i), 0xEE}));
    EXPECT_EQ(got.frame.payload, nullptr);
    EXPECT_EQ(got.frame.length, 3u);
    EXPECT_EQ(got.frame.additionalInfo.video.width, 640);
    EXPECT_EQ(got.frame.additionalInfo.video.isKeyFrame, i == 0);
    seen[got.frame.timeStamp] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kFrames);
  EXPECT_EQ(source.feedback().take().size(), static_cast<size_t>(kThreads * kFrames));
  EXPECT_TRUE(dest.frames().take().empty());
  source.removeVideoDestination(&dest);
}

}  // namespace
