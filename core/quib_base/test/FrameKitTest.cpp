// test-labels: tsan
#include "quib_base/testkit/FrameKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quib_base/testkit/PacketCounter.h"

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
        // The payload lives on this loop iteration's stack, so the recorder has to copy the bytes
        // during push; a kept pointer would dangle as soon as the iteration ends.
        uint8_t payload[3] = {static_cast<uint8_t>(t), static_cast<uint8_t>(i), 0xEE};
        quib_base::Frame frame{};
        frame.format = quib_base::FRAME_FORMAT_VP8;
        frame.payload = payload;
        frame.length = sizeof(payload);
        // The time stamp doubles as a unique frame id from 0 to 799. Thread 2, frame 5 gives 405,
        // and the check below gets both back as 405 / 200 = 2 and 405 % 200 = 5.
        frame.timeStamp = static_cast<uint32_t>(t * kFrames + i);
        frame.additionalInfo.video = {640, 480, i == 0};
        source.push(frame);
        // Feedback travels the link the other way, from the destination to the source, while other
        // threads push frames over the same link.
        quib_base::FeedbackMsg msg(quib_base::VIDEO_FEEDBACK, quib_base::SET_BITRATE);
        msg.data.kbps = static_cast<uint16_t>(i);
        dest.sendFeedback(msg);
      }
    });
  }
  ASSERT_TRUE(dest.frames().waitFor(kThreads * kFrames, 10s));
  ASSERT_TRUE(source.feedback().waitFor(kThreads * kFrames, 10s));
  for (auto& thread : threads) thread.join();

  // One slot per frame id. If one frame were lost and another recorded twice, the total could
  // still be 800, but a slot would stay false.
  std::vector<bool> seen(kThreads * kFrames);
  for (const framekit::RecordedFrame& got : dest.frames().take()) {
    const uint32_t t = got.frame.timeStamp / kFrames, i = got.frame.timeStamp % kFrames;
    ASSERT_EQ(got.payload, (std::vector<uint8_t>{static_cast<uint8_t>(t), static_cast<uint8_t>(i), 0xEE}));
    // The recorded header must not point at the sender's buffer, which is gone by now; the bytes
    // are in got.payload, and length still gives their count.
    EXPECT_EQ(got.frame.payload, nullptr);
    EXPECT_EQ(got.frame.length, 3u);
    EXPECT_EQ(got.frame.additionalInfo.video.width, 640);
    EXPECT_EQ(got.frame.additionalInfo.video.isKeyFrame, i == 0);
    seen[got.frame.timeStamp] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kFrames);
  EXPECT_EQ(source.feedback().take().size(), static_cast<size_t>(kThreads * kFrames));
  // The earlier take() emptied the recorder, so a second one finds nothing.
  EXPECT_TRUE(dest.frames().take().empty());
  source.removeVideoDestination(&dest);
}

// A benchmark's loss figure is numbered minus arrived: the counter must
// unwrap sequence numbers across 65535 -> 0 and reordering, and must not
// count RTCP or runts as media.
TEST(FrameKitTest, PacketCounterCountsArrivedAndNumberedRtp) {
  // Arrived packets go in `packets`. `numbered` is the span of unwrapped sequence numbers, highest
  // minus lowest plus one: 10, 11, 14, 15 gives 15 - 10 + 1 = 6 for 4 arrivals, so 2 were lost.
  struct Case {
    const char* name;
    std::vector<int> seqs;  // -1: an RTCP sender report, -2: a 10-byte runt, -3: another SSRC
    uint64_t packets, numbered, otherSsrc;
  };
  // In "late across the wrap", 65535 after 1 has to unwrap to -1, so the span is -1 to 2, which is
  // 4 numbers for 3 arrivals.
  const Case cases[] = {
      {"in order", {100, 101, 102}, 3, 3, 0},
      {"across the wrap", {65534, 65535, 0, 1}, 4, 4, 0},
      {"a gap is numbered, not arrived", {10, 11, 14, 15}, 4, 6, 0},
      {"reordered below the first", {20, 19, 21}, 3, 3, 0},
      {"late across the wrap", {1, 65535, 2}, 3, 4, 0},
      {"RTCP and runts are not media", {5, -1, 6, -2}, 2, 2, 0},
      {"another SSRC arrives but is not numbered", {7, -3, 8}, 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    framekit::PacketCounter counter;
    uint64_t bytes = 0;
    for (int seq : c.seqs) {
      char data[40] = {static_cast<char>(0x80), 100};
      int length = sizeof(data);
      if (seq == -1) {
        data[1] = static_cast<char>(200);
      } else if (seq == -2) {
        // Ten bytes cannot hold the 12-byte RTP header, so the counter must drop the packet on its
        // length alone.
        length = 10;
      } else {
        // For seq -3 the bytes below encode sequence number 65533. Were it numbered with the first
        // SSRC, the span would run from -3 to 8 and give 12 instead of 2.
        const uint32_t ssrc = seq == -3 ? 0x2222 : 0x1111;
        data[2] = static_cast<char>(seq >> 8);
        data[3] = static_cast<char>(seq);
        data[10] = static_cast<char>(ssrc >> 8);
        data[11] = static_cast<char>(ssrc);
        // Only media adds to the expected byte total; a packet from the other SSRC is included, so
        // that case expects 3 * 40 = 120 bytes.
        bytes += sizeof(data);
      }
      counter.deliverVideoData(std::make_shared<ferux::DataPacket>(1, data, length, ferux::VIDEO_PACKET));
    }
    const framekit::PacketCounter::Counts video = counter.video();
    EXPECT_EQ(video.packets, c.packets);
    EXPECT_EQ(video.bytes, bytes);
    EXPECT_EQ(video.numbered, c.numbered);
    EXPECT_EQ(video.otherSsrc, c.otherSsrc);
    // Everything went in through deliverVideoData, so nothing may show up under audio.
    EXPECT_EQ(counter.audio().packets, 0u);
  }
}

// One destination is linked to the same source twice, once per kind, so the tallies can only be
// told apart by each frame's format.
TEST(FrameKitTest, CountingDestinationCountsByMedium) {
  framekit::PushSource source;
  framekit::CountingDestination dest;
  source.addVideoDestination(&dest);
  source.addAudioDestination(&dest);
  uint8_t payload[100] = {};
  auto push = [&](quib_base::FrameFormat format, uint32_t length, bool key) {
    quib_base::Frame frame{};
    frame.format = format;
    frame.payload = payload;
    frame.length = length;
    if (format == quib_base::FRAME_FORMAT_VP8) frame.additionalInfo.video = {640, 480, key};
    source.push(frame);
  };
  push(quib_base::FRAME_FORMAT_VP8, 100, true);
  push(quib_base::FRAME_FORMAT_VP8, 40, false);
  push(quib_base::FRAME_FORMAT_OPUS, 20, false);
  const framekit::CountingDestination::Counts video = dest.video();
  const framekit::CountingDestination::Counts audio = dest.audio();
  EXPECT_EQ(video.frames, 2u);
  // 100 + 40 bytes from the two VP8 frames; only the first was pushed as a key frame.
  EXPECT_EQ(video.bytes, 140u);
  EXPECT_EQ(video.keyFrames, 1u);
  EXPECT_EQ(audio.frames, 1u);
  EXPECT_EQ(audio.bytes, 20u);
  source.removeVideoDestination(&dest);
  source.removeAudioDestination(&dest);
}

}  // namespace
