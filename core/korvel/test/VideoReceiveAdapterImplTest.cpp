// test-labels: tsan
// The video receiver and its pass-through decoder, driven directly: the
// receive stream's configuration and log texts, the packet bounds of
// onRtpData, the decoder's format table, buffer growth, sizes, statistics
// and key-frame results, and destruction on the call queue itself. The
// decoders here are made through the receiver's factory and driven on the
// test thread; no packet reaches the receiver's own stream meanwhile.
#include "korvel/VideoReceiveAdapterImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "korvel/AdapterDecoder.h"
#include "korvel/KorvelImpl.h"
#include "korvel/test/recv/ReceiveAdapterTestUtil.h"
#include "modules/video_coding/include/video_error_codes.h"
#include "rtc_base/event.h"
#include "test/log_capture.h"
#include "test/watchdog.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::ReceiveRecorder;

constexpr uint32_t kSsrc = 4660;

webrtc::EncodedImage Image(const Bytes& bytes, uint32_t width, uint32_t height, bool key, uint32_t timestamp = 0) {
  webrtc::EncodedImage image;
  image.SetEncodedData(rtc::CopyOnWriteBuffer(bytes.data(), bytes.size()));
  image._encodedWidth = width;
  image._encodedHeight = height;
  image._frameType = key ? webrtc::VideoFrameType::kVideoFrameKey : webrtc::VideoFrameType::kVideoFrameDelta;
  image.SetTimestamp(timestamp);
  return image;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), seed);
  return bytes;
}

class VideoReceiveAdapterImplTest : public ::testing::Test {
 protected:
  ~VideoReceiveAdapterImplTest() override {
    for (VideoReceiveAdapter* receiver : receivers_) korvel_.destoryVideoReceiver(receiver);
  }

  VideoReceiveAdapterImpl* makeReceiver(const Korvel::Config& config) {
    receivers_.push_back(korvel_.createVideoReceiver(config));
    return static_cast<VideoReceiveAdapterImpl*>(receivers_.back());
  }
  VideoReceiveAdapterImpl* makeReceiver() { return makeReceiver(test::RecordingConfig(kSsrc, &recorder_)); }

  // A decoder of `receiver`, initialised for `codec`.
  static std::unique_ptr<webrtc::VideoDecoder> makeDecoder(VideoReceiveAdapterImpl* receiver,
                                                           webrtc::VideoCodecType codec) {
    auto decoder = receiver->CreateVideoDecoder(webrtc::SdpVideoFormat(webrtc::CodecTypeToPayloadString(codec)));
    webrtc::VideoCodec settings;
    settings.codecType = codec;
    EXPECT_EQ(decoder->InitDecode(&settings, 1), WEBRTC_VIDEO_CODEC_OK);
    return decoder;
  }

  // Waits until the call queue has run what was posted to it so far.
  void drainCallQueue() {
    rtc::Event done;
    korvel_.taskQueue()->PostTask([&] { done.Set(); });
    ASSERT_TRUE(done.Wait(10000));
  }

  webrtc::test::Watchdog watchdog_{60s};
  ReceiveRecorder recorder_;
  KorvelImpl korvel_;
  std::vector<VideoReceiveAdapter*> receivers_;
};

TEST_F(VideoReceiveAdapterImplTest, StreamConfigurationAndLogTexts) {
  struct Case {
    int transportCc;
    int redPayload;
  } const cases[] = {{0, 0}, {5, 0}, {14, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transportCc);
    webrtc::test::LogCapture capture(rtc::LS_INFO);
    Korvel::Config config = test::RecordingConfig(kSsrc, &recorder_);
    config.transport_cc = c.transportCc;
    config.red_payload = c.redPayload;
    VideoReceiveAdapterImpl* receiver = makeReceiver(config);
    drainCallQueue();  // the set-up has run
    EXPECT_EQ(capture.Count("Create VideoReceiveStream with SSRC: 4660", rtc::LS_INFO), 1u);
    EXPECT_EQ(capture.Count("TransportSequenceNumber Extension Enabled", rtc::LS_INFO), c.transportCc != 0 ? 1u : 0u);

    const webrtc::VideoReceiveStream::Config stream = receiver->streamConfig();
    EXPECT_EQ(stream.rtcp_send_transport, receiver);
    EXPECT_EQ(stream.renderer, receiver);
    EXPECT_EQ(stream.rtp.remote_ssrc, kSsrc);
    EXPECT_EQ(stream.rtp.local_ssrc, 1u);
    EXPECT_EQ(stream.rtp.rtcp_mode, webrtc::RtcpMode::kReducedSize);
    EXPECT_EQ(stream.rtp.red_payload_type, 116);
    EXPECT_EQ(stream.rtp.ulpfec_payload_type, -1);
    EXPECT_EQ(stream.rtp.nack.rtp_history_ms, 0);
    EXPECT_EQ(stream.rtp.transport_cc, c.transportCc != 0);
    if (c.transportCc == 0) {
      EXPECT_TRUE(stream.rtp.extensions.empty());
    } else {
      ASSERT_EQ(stream.rtp.extensions.size(), 1u);
      EXPECT_STREQ(stream.rtp.extensions[0].uri, webrtc::RtpExtension::kTransportSequenceNumberUri);
      EXPECT_EQ(stream.rtp.extensions[0].id, c.transportCc);
    }
    const std::pair<int, const char*> decoders[] = {{100, "VP8"}, {101, "VP9"}, {127, "H264"}, {121, "H265"}};
    ASSERT_EQ(stream.decoders.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(stream.decoders[i].payload_type, decoders[i].first);
      EXPECT_EQ(stream.decoders[i].video_format, webrtc::SdpVideoFormat(decoders[i].second));
      EXPECT_EQ(stream.decoders[i].decoder_factory, receiver);
    }
  }
}

TEST_F(VideoReceiveAdapterImplTest, FactoryAndTransportSurface) {
  webrtc::test::LogCapture capture(rtc::LS_WARNING);
  VideoReceiveAdapterImpl* receiver = makeReceiver();
  const std::vector<webrtc::SdpVideoFormat> expected = {webrtc::SdpVideoFormat("VP8"), webrtc::SdpVideoFormat("VP9"),
                                                        webrtc::SdpVideoFormat("H264"), webrtc::SdpVideoFormat("H265")};
  EXPECT_EQ(receiver->GetSupportedFormats(), expected);
  // Whatever the format.
  EXPECT_NE(receiver->CreateVideoDecoder(webrtc::SdpVideoFormat("AV1")), nullptr);

  const uint8_t packet[] = {0x80, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
  EXPECT_TRUE(receiver->SendRtp(packet, sizeof(packet), webrtc::PacketOptions()));
  EXPECT_EQ(capture.Count("VideoReceiveAdapterImpl SendRtp called", rtc::LS_WARNING), 1u);
  EXPECT_TRUE(recorder_.rtcp().empty());  // not forwarded

  const uint8_t pli[] = {0x81, 0xce, 0, 2, 0, 0, 0, 1, 0, 0, 0x12, 0x34};
  EXPECT_TRUE(receiver->SendRtcp(pli, sizeof(pli)));
  ASSERT_EQ(recorder_.rtcp().size(), 1u);
  EXPECT_EQ(recorder_.rtcp()[0], Bytes(pli, pli + sizeof(pli)));

  Korvel::Config silent;
  silent.ssrc = kSsrc + 1;
  EXPECT_FALSE(makeReceiver(silent)->SendRtcp(pli, sizeof(pli)));
}

TEST_F(VideoReceiveAdapterImplTest, OnRtpDataTakesOneToFifteenHundredBytes) {
  VideoReceiveAdapter* receiver = makeReceiver();
  std::vector<char> big(1500, 0);
  big[0] = static_cast<char>(0x80);
  char small[16] = {static_cast<char>(0x80)};
  struct Case {
    char* data;
    int len;
    int result;
  } const cases[] = {
      {nullptr, 100, 0},
      {small, 0, 0},
      {small, -1, 0},
      // Longer than the packet record: refused without reading `small`
      // (ASan would see an overread).
      {small, 1501, 0},
      {small, 1 << 30, 0},
      {small, 12, 12},
      {big.data(), 1500, 1500},
  };
  for (const Case& c : cases) EXPECT_EQ(receiver->onRtpData(c.data, c.len), c.result) << c.len;
  drainCallQueue();  // junk of an unknown SSRC reaches the call and is dropped
  EXPECT_TRUE(recorder_.frames().empty());
}

TEST_F(VideoReceiveAdapterImplTest, FormatOfEachCodecAndNothingForAnUnknownOne) {
  webrtc::test::LogCapture capture(rtc::LS_WARNING);
  VideoReceiveAdapterImpl* receiver = makeReceiver();
  struct Case {
    webrtc::VideoCodecType codec;
    quib_base::FrameFormat format;  // UNKNOWN: nothing delivered
  } const cases[] = {
      {webrtc::kVideoCodecVP8, quib_base::FRAME_FORMAT_VP8},
      {webrtc::kVideoCodecVP9, quib_base::FRAME_FORMAT_VP9},
      {webrtc::kVideoCodecH264, quib_base::FRAME_FORMAT_H264},
      {webrtc::kVideoCodecH265, quib_base::FRAME_FORMAT_H265},
      {webrtc::kVideoCodecGeneric, quib_base::FRAME_FORMAT_UNKNOWN},
  };
  size_t frames = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    auto decoder = makeDecoder(receiver, c.codec);
    receiver->requestKeyFrame();
    EXPECT_EQ(
        decoder->Decode(Image(Pattern(100, 1), 640, 480, false), false, -1),
        c.format == quib_base::FRAME_FORMAT_UNKNOWN ? WEBRTC_VIDEO_CODEC_OK : WEBRTC_VIDEO_CODEC_OK_REQUEST_KEYFRAME);
    if (c.format == quib_base::FRAME_FORMAT_UNKNOWN) {
      EXPECT_EQ(recorder_.frames().size(), frames);
      EXPECT_EQ(capture.Count("Unknown FORMAT", rtc::LS_WARNING), 1u);
    } else {
      ASSERT_EQ(recorder_.frames().size(), ++frames);
      EXPECT_EQ(recorder_.frames().back().format, c.format);
      // A new format is a new statistics record, the size unchanged.
      ASSERT_EQ(recorder_.stats().size(), frames);
      EXPECT_EQ(recorder_.stats().back().stats.format, c.format);
    }
  }
  EXPECT_EQ(capture.Count("Unknown FORMAT", rtc::LS_WARNING), 1u);
}

// One decoder through a run of frames: what each frame carries, when a
// statistics record goes out, and the buffer that holds the frames.
TEST_F(VideoReceiveAdapterImplTest, SizesStatisticsAndBufferGrowth) {
  VideoReceiveAdapterImpl* receiver = makeReceiver();
  auto decoder = makeDecoder(receiver, webrtc::kVideoCodecVP8);
  auto* adapter = static_cast<VideoReceiveAdapterImpl::AdapterDecoder*>(decoder.get());
  EXPECT_EQ(adapter->bufferSize(), 8192u);

  struct Step {
    size_t size;
    uint32_t width, height;  // of the image; 0: none carried
    bool key;
    uint16_t frameWidth, frameHeight;  // delivered
    bool newStats;
    uint32_t bufferAfter;
  } const steps[] = {
      {100, 640, 480, true, 640, 480, true, 8192},
      {50, 0, 0, false, 640, 480, false, 8192},          // a delta frame keeps the last size
      {8192, 0, 0, false, 640, 480, false, 8192},        // fits exactly
      {120, 640, 480, true, 640, 480, false, 8192},      // same format and size: frames only
      {10000, 1280, 720, true, 1280, 720, true, 20000},  // larger than the buffer: twice its size
      {15000, 1280, 0, false, 1280, 720, false, 20000},  // one side only is no size
      {9000, 0, 0, false, 1280, 720, false, 20000},      // never shrinks
      {30000, 640, 480, true, 640, 480, true, 60000},
  };
  uint32_t timestamp = 3000;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.size);
    const Bytes bytes = Pattern(step.size, static_cast<uint8_t>(step.size));
    const size_t statsBefore = recorder_.stats().size();
    EXPECT_EQ(decoder->Decode(Image(bytes, step.width, step.height, step.key, timestamp), false, -1),
              WEBRTC_VIDEO_CODEC_OK);
    const test::ReceivedFrame frame = recorder_.frames().back();
    EXPECT_EQ(frame.format, quib_base::FRAME_FORMAT_VP8);
    EXPECT_EQ(frame.bytes, bytes);  // whole
    EXPECT_EQ(frame.timeStamp, timestamp);
    EXPECT_EQ(frame.key, step.key);
    EXPECT_EQ(frame.width, step.frameWidth);
    EXPECT_EQ(frame.height, step.frameHeight);
    ASSERT_EQ(recorder_.stats().size(), statsBefore + (step.newStats ? 1 : 0));
    if (step.newStats) {
      const AdapterStats stats = recorder_.stats().back().stats;
      EXPECT_EQ(stats.width, step.frameWidth);
      EXPECT_EQ(stats.height, step.frameHeight);
      EXPECT_EQ(stats.format, quib_base::FRAME_FORMAT_VP8);
      EXPECT_EQ(stats.estimatedBandwidth, 0);
    }
    EXPECT_EQ(adapter->bufferSize(), step.bufferAfter);
    timestamp += 3000;
  }
  // A second InitDecode keeps the grown buffer.
  webrtc::VideoCodec settings;
  settings.codecType = webrtc::kVideoCodecVP8;
  EXPECT_EQ(decoder->InitDecode(&settings, 1), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(adapter->bufferSize(), 60000u);
  EXPECT_EQ(decoder->RegisterDecodeCompleteCallback(nullptr), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(decoder->Release(), WEBRTC_VIDEO_CODEC_OK);
}

// A pending request makes every frame but a key frame ask for one; the key
// frame that reaches the listener ends it. A request made while the
// listener holds that key frame stays pending.
TEST_F(VideoReceiveAdapterImplTest, KeyFrameRequestEndsAtTheNextKeyFrame) {
  struct RequestingRecorder : ReceiveRecorder {
    void onAdapterFrame(const quib_base::Frame& frame) override {
      ReceiveRecorder::onAdapterFrame(frame);
      if (requestOnKeyFrame && frame.additionalInfo.video.isKeyFrame) receiver->requestKeyFrame();
    }
    VideoReceiveAdapter* receiver = nullptr;
    bool requestOnKeyFrame = false;
  } recorder;
  VideoReceiveAdapterImpl* receiver = makeReceiver(test::RecordingConfig(kSsrc, &recorder));
  recorder.receiver = receiver;
  auto decoder = makeDecoder(receiver, webrtc::kVideoCodecH264);

  enum Action { kRequest, kDelta, kKey, kKeyRequestingInListener };
  struct Step {
    Action action;
    int32_t result;
  } const steps[] = {
      {kDelta, 0},
      {kKey, 0},
      {kRequest, 0},
      {kDelta, 4},
      {kDelta, 4},
      {kKey, 0},
      {kDelta, 0},
      {kDelta, 0},
      {kRequest, 0},
      {kKey, 0},
      {kDelta, 0},
      {kRequest, 0},
      {kKeyRequestingInListener, 0},
      {kDelta, 4},
      {kKey, 0},
      {kDelta, 0},
  };
  const Bytes bytes = Pattern(64, 7);
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    recorder.requestOnKeyFrame = step.action == kKeyRequestingInListener;
    if (step.action == kRequest) {
      receiver->requestKeyFrame();
      continue;
    }
    const bool key = step.action != kDelta;
    EXPECT_EQ(decoder->Decode(Image(bytes, key ? 320 : 0, key ? 240 : 0, key), false, -1), step.result);
  }
}

TEST_F(VideoReceiveAdapterImplTest, WithoutFrameListenerStatisticsAndResultsStillWork) {
  Korvel::Config config;
  config.ssrc = kSsrc;
  config.stats_listener = &recorder_;
  VideoReceiveAdapterImpl* receiver = makeReceiver(config);
  auto decoder = makeDecoder(receiver, webrtc::kVideoCodecVP8);
  receiver->requestKeyFrame();
  EXPECT_EQ(decoder->Decode(Image(Pattern(10, 0), 0, 0, false), false, -1), WEBRTC_VIDEO_CODEC_OK_REQUEST_KEYFRAME);
  EXPECT_EQ(decoder->Decode(Image(Pattern(10, 0), 640, 480, true), false, -1), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(decoder->Decode(Image(Pattern(10, 0), 0, 0, false), false, -1), WEBRTC_VIDEO_CODEC_OK);
  const std::vector<test::ReceivedStats> stats = recorder_.stats();
  ASSERT_EQ(stats.size(), 2u);  // {0, 0, VP8}, then the key frame's size
  EXPECT_EQ(stats[0].stats.width, 0);
  EXPECT_EQ(stats[0].stats.format, quib_base::FRAME_FORMAT_VP8);
  EXPECT_EQ(stats[1].stats.width, 640);
  EXPECT_EQ(stats[1].stats.height, 480);
  EXPECT_TRUE(recorder_.frames().empty());
}

// Destroyed from a task on "CallTaskQueue", where a wait for that queue
// would never end: once with its stream set up, once before its set-up has
// run. Neither waits, and the queued set-up does not run on the freed
// receiver (a use after free under ASan).
TEST_F(VideoReceiveAdapterImplTest, DestroyedOnTheCallQueueNeitherWaitsNorIsSetUpAfter) {
  for (const bool setUpFirst : {true, false}) {
    SCOPED_TRACE(setUpFirst ? "set up" : "set-up still queued");
    VideoReceiveAdapter* receiver = nullptr;
    if (setUpFirst) {
      receiver = korvel_.createVideoReceiver(test::RecordingConfig(kSsrc, &recorder_));
      drainCallQueue();
    }
    rtc::Event done;
    korvel_.taskQueue()->PostTask([&] {
      // Made here, its set-up is queued behind this task.
      if (!receiver) receiver = korvel_.createVideoReceiver(test::RecordingConfig(kSsrc, &recorder_));
      korvel_.destoryVideoReceiver(receiver);
      done.Set();
    });
    ASSERT_TRUE(done.Wait(10000)) << "the teardown waited for its own queue";
    drainCallQueue();
  }
}

}  // namespace
}  // namespace korvel
