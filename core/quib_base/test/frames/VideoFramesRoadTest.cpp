// test-labels: tsan
// The road of a published video stream through korvel: GStreamer's VP8 and
// H.264 RTP fed to a video frame constructor, its frames through packetizers
// to subscriber streams, and the subscribers' RTP decoded again by
// GStreamer at 640x480 and then 1280x720; the video-information texts; and
// the subscribers' PLIs reaching the publisher as one PLI per timer period.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FrameObjectsTestSupport.h"
#include "Watchdog.h"
#include "korvel/test/send/SendAdapterTestUtil.h"
#include "quib_base/VideoFrameConstructor.h"
#include "quib_base/VideoFramePacketizer.h"
#include "quib_base/testkit/FrameKit.h"
#include "test/video/gst_rtp_fixture.h"

namespace {

using namespace std::chrono_literals;
using frames_test::Bytes;
using frames_test::FeedbackRecorder;
using frames_test::InfoTexts;
using frames_test::StreamDouble;
using frames_test::TickWaiter;
using quib_base::VideoFrameConstructor;
using quib_base::VideoFramePacketizer;

struct Codec {
  const char* name;
  std::string encoder;  // after the raw caps
  std::string payloader;
  std::string decoder;  // from the RTP caps to raw video
};

const Codec kVp8 = {"VP8", "vp8enc deadline=1 keyframe-max-dist=2 target-bitrate=1000000",
                    "rtpvp8pay pt=100 ssrc=4660 mtu=1200 picture-id-mode=15-bit",
                    "application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=VP8,payload=100 ! "
                    "rtpstreamdepay ! rtpvp8depay ! vp8dec"};
const Codec kH264 = {"H264",
                     "x264enc tune=zerolatency bitrate=1200 key-int-max=2 speed-preset=ultrafast threads=1 ! "
                     "video/x-h264,stream-format=byte-stream,alignment=au,profile=constrained-baseline",
                     "rtph264pay pt=127 ssrc=4660 mtu=1200 aggregate-mode=zero-latency config-interval=0",
                     "application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=H264,payload=127 ! "
                     "rtpstreamdepay ! rtph264depay ! h264parse ! avdec_h264"};

uint32_t timestampOf(const Bytes& rtp) { return frames_test::get32(rtp, 4); }

// The RTP of `frames` frames at one size, grouped by frame.
std::vector<std::vector<Bytes>> encode(const Codec& codec, int width, int height, int frames) {
  const std::string source = "videotestsrc num-buffers=" + std::to_string(frames) +
                             " pattern=smpte ! video/x-raw,width=" + std::to_string(width) +
                             ",height=" + std::to_string(height) + ",framerate=30/1 ! " + codec.encoder;
  const webrtc::test::GstRtpFixture fixture = webrtc::test::MakeGstRtpFixture(source, codec.payloader);
  std::vector<std::vector<Bytes>> grouped;
  for (size_t i = 0; i < fixture.packets.size(); ++i) {
    if (i == 0 || timestampOf(fixture.packets[i]) != timestampOf(fixture.packets[i - 1])) grouped.emplace_back();
    grouped.back().push_back(fixture.packets[i]);
  }
  return grouped;
}

// Plays frames to a stream as one RTP stream: sequence numbers, time stamps
// and VP8 picture ids (15-bit, as rtpvp8pay writes them) run on across calls
// and repetitions.
class Replayer {
 public:
  explicit Replayer(StreamDouble& stream) : m_stream(stream) {}
  void play(const std::vector<std::vector<Bytes>>& frames, std::chrono::milliseconds pace) {
    for (const auto& frame : frames) playFrame(frame, pace);
  }
  void playFrame(const std::vector<Bytes>& frame, std::chrono::milliseconds pace) {
    for (Bytes packet : frame) {
      packet[2] = static_cast<uint8_t>(m_seq >> 8);
      packet[3] = static_cast<uint8_t>(m_seq);
      ++m_seq;
      for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(m_timestamp >> (24 - 8 * i));
      const bool vp8PictureId = packet.size() > 15 && (packet[1] & 0x7F) == 100 && (packet[12] & 0x80) &&
                                (packet[13] & 0x80) && (packet[14] & 0x80);
      if (vp8PictureId) {
        packet[14] = static_cast<uint8_t>(0x80 | ((m_pictureId >> 8) & 0x7F));
        packet[15] = static_cast<uint8_t>(m_pictureId);
      }
      m_stream.feed(packet);
    }
    m_timestamp += 3000;
    ++m_pictureId;
    std::this_thread::sleep_for(pace);
  }

 private:
  StreamDouble& m_stream;
  uint16_t m_seq = 1;
  uint32_t m_timestamp = 90000;
  uint16_t m_pictureId = 0;
};

// The sizes in bytes of the I420 pictures GStreamer decodes from `rtp`.
std::vector<size_t> decodedPictureSizes(const Codec& codec, const std::vector<Bytes>& rtp) {
  char dirTemplate[] = "/tmp/frames-road-XXXXXX";
  if (!mkdtemp(dirTemplate)) return {};
  const std::string dir = dirTemplate;
  {
    std::ofstream file(dir + "/rtp.bin", std::ios::binary);
    for (const Bytes& packet : rtp) {  // RFC 4571 framing
      const char length[2] = {static_cast<char>(packet.size() >> 8), static_cast<char>(packet.size())};
      file.write(length, 2);
      file.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
  }
  const std::string command = "gst-launch-1.0 -q filesrc location=" + dir + "/rtp.bin ! " + codec.decoder +
                              " ! videoconvert ! video/x-raw,format=I420 ! multifilesink location=" + dir +
                              "/picture-%05d";
  std::vector<size_t> sizes;
  if (std::system(command.c_str()) == 0) {
    for (int i = 0;; ++i) {
      char name[32];
      std::snprintf(name, sizeof(name), "/picture-%05d", i);
      if (!std::filesystem::exists(dir + name)) break;
      sizes.push_back(std::filesystem::file_size(dir + name));
    }
  }
  std::filesystem::remove_all(dir);
  return sizes;
}

std::vector<Bytes> rtpOnly(frames_test::PacketLog& log) {
  std::vector<Bytes> rtp;
  for (Bytes& packet : log.packets()) {
    if (packet.size() >= 12 && !(packet[1] >= 200 && packet[1] <= 206)) rtp.push_back(std::move(packet));
  }
  return rtp;
}

// PLIs (RTCP payload-specific feedback, format 1) in the compound packets.
int plisIn(const std::vector<Bytes>& compounds) {
  int plis = 0;
  for (const Bytes& rtcp : compounds) {
    for (size_t at = 0; at + 4 <= rtcp.size();) {
      plis += rtcp[at + 1] == 206 && (rtcp[at] & 0x1F) == 1;
      at += 4 * ((size_t{rtcp[at + 2]} << 8 | rtcp[at + 3]) + 1);
    }
  }
  return plis;
}

std::string infoText(int width, int height) {
  return "{\"video\": {\"parameters\": {\"resolution\": {\"width\":" + std::to_string(width) +
         ", \"height\":" + std::to_string(height) + "}}}}";
}

class VideoFramesRoadTest : public ::testing::TestWithParam<Codec> {
 protected:
  ferux_test::Watchdog watchdog_{std::chrono::seconds(120)};
};

TEST_P(VideoFramesRoadTest, APublishedStreamIsDecodedBySubscribersAtBothSizes) {
  const Codec& codec = GetParam();
  const auto small = encode(codec, 640, 480, 8);
  const auto large = encode(codec, 1280, 720, 6);
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(large.empty());

  StreamDouble publisher;
  FeedbackRecorder publisherFeedback;
  InfoTexts info;
  VideoFrameConstructor constructor(&info, 0);
  constructor.bindTransport(&publisher, &publisherFeedback);
  VideoFramePacketizer::Config plain;
  VideoFramePacketizer::Config red;
  red.enableRed = true;
  red.enableUlpfec = true;
  // The streams outlive the packetizers bound to them.
  StreamDouble plainSubscriber;
  StreamDouble redSubscriber;
  VideoFramePacketizer plainPacketizer(plain);
  VideoFramePacketizer redPacketizer(red);
  plainPacketizer.bindTransport(&plainSubscriber);
  redPacketizer.bindTransport(&redSubscriber);
  framekit::RecordingDestination frames;
  constructor.addVideoDestination(&plainPacketizer);
  constructor.addVideoDestination(&redPacketizer);
  constructor.addVideoDestination(&frames);

  Replayer replay(publisher);
  replay.play(small, 10ms);
  replay.play(large, 10ms);
  const size_t total = small.size() + large.size();
  EXPECT_TRUE(frames.frames().waitFor(total, 10s)) << frames.frames().take().size() << " of " << total;
  std::this_thread::sleep_for(100ms);  // the last packets leave the senders

  constructor.removeVideoDestination(&plainPacketizer);
  constructor.removeVideoDestination(&redPacketizer);
  constructor.removeVideoDestination(&frames);
  EXPECT_EQ(info.texts(), (std::vector<std::string>{infoText(640, 480), infoText(1280, 720)}));

  const std::vector<Bytes> plainRtp = rtpOnly(plainSubscriber.delivered());
  ASSERT_FALSE(plainRtp.empty());
  for (const Bytes& packet : plainRtp) ASSERT_EQ(frames_test::parseRtp(packet).ssrc, plainPacketizer.getSsrc());
  for (const Bytes& packet : rtpOnly(redSubscriber.delivered())) {
    ASSERT_EQ(frames_test::parseRtp(packet).payloadType, VideoFramePacketizer::kRedPayloadType);
  }
  const std::vector<size_t> pictures = decodedPictureSizes(codec, plainRtp);
  ASSERT_GE(pictures.size(), 2u);
  EXPECT_EQ(pictures.front(), 640u * 480 * 3 / 2);
  EXPECT_EQ(pictures.back(), 1280u * 720 * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoFramesRoadTest, ::testing::Values(kVp8, kH264),
                         [](const ::testing::TestParamInfo<Codec>& info) { return std::string(info.param.name); });

// Three subscribers keep asking for key frames for most of a timer period;
// the publisher sees at most two PLIs: the first request at once, the
// folded rest at the next tick. The publisher answers a PLI with a key
// frame at its next frame, so each request to the receiver gives one PLI
// (its next delta frame asks) and the key frame ends it.
TEST(VideoFramesKeyFrameTest, SubscriberPlisReachThePublisherAsOnePliPerPeriod) {
  ferux_test::Watchdog watchdog(std::chrono::seconds(120));
  Codec longGroups = kVp8;
  longGroups.encoder = "vp8enc deadline=1 keyframe-max-dist=1000 target-bitrate=500000";
  const auto clip = encode(longGroups, 320, 240, 30);  // one key frame, then deltas
  ASSERT_GE(clip.size(), 2u);
  StreamDouble publisher;
  FeedbackRecorder publisherFeedback;
  VideoFrameConstructor constructor(nullptr, 0);
  constructor.bindTransport(&publisher, &publisherFeedback);
  VideoFramePacketizer::Config config;
  std::vector<std::unique_ptr<VideoFramePacketizer>> packetizers;
  std::vector<std::unique_ptr<StreamDouble>> subscribers;
  for (int i = 0; i < 3; ++i) {
    packetizers.push_back(std::make_unique<VideoFramePacketizer>(config));
    subscribers.push_back(std::make_unique<StreamDouble>());
    packetizers.back()->bindTransport(subscribers.back().get());
    constructor.addVideoDestination(packetizers.back().get());
  }

  std::atomic<bool> streaming{true};
  std::thread worker([&] {
    Replayer replay(publisher);
    size_t answered = 0;  // PLIs already answered with a key frame
    size_t next = 0;
    while (streaming) {
      const int plis = plisIn(publisherFeedback.received().packets());
      if (static_cast<size_t>(plis) > answered) {
        answered = static_cast<size_t>(plis);
        next = 0;
      }
      if (next == clip.size()) next = 1;  // deltas go on
      replay.playFrame(clip[next++], 33ms);
    }
  });
  std::this_thread::sleep_for(1s);  // every sender past its first key frame
  TickWaiter ticks;
  ticks.waitForTickEnd();
  const int before = plisIn(publisherFeedback.received().packets());
  for (int round = 0; round < 14; ++round) {  // 14 x 60 ms: within the period
    for (size_t i = 0; i < subscribers.size(); ++i) {
      subscribers[i]->sendFeedback(korvel::test::Pli(packetizers[i]->getSsrc()));
    }
    std::this_thread::sleep_for(60ms);
  }
  ticks.waitForTickEnd();
  std::this_thread::sleep_for(300ms);  // a delta frame after the tick's request
  const int plis = plisIn(publisherFeedback.received().packets()) - before;
  streaming = false;
  worker.join();
  for (auto& packetizer : packetizers) constructor.removeVideoDestination(packetizer.get());
  packetizers.clear();  // before the streams they are bound to
  EXPECT_GE(plis, 1);
  EXPECT_LE(plis, 2);
}

}  // namespace
