// test-labels: tsan
// The video receiver end to end on a real Korvel, fed through onRtpData
// with GStreamer's RTP (vp8enc / x264enc with their payloaders, VP8 also
// inside RED): frames equal to the encoder's, statistics on format and size
// changes, key-frame requests as PLI, the thread frames arrive on, two
// receivers on one call, and destruction while frames are on their way.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common_video/h264/h264_common.h"
#include "korvel/Korvel.h"
#include "korvel/test/recv/ReceiveAdapterTestUtil.h"
#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "test/video/gst_rtp_fixture.h"
#include "test/watchdog.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::ReceiveRecorder;

constexpr uint32_t kSsrc = 4660;  // the payloaders' ssrc=4660 below
constexpr uint32_t kOtherSsrc = 22136;

struct Encoding {
  const char* name;
  quib_base::FrameFormat format;
  const char* encoder;
  const char* payloader;
  uint16_t width, height;
};

// keyframe-max-dist=2: key and delta frames alternate. smpte at 640x480
// gives key frames of about 16 KB, more than the decoder's first buffer.
const Encoding kVp8 = {"vp8_640x480",
                       quib_base::FRAME_FORMAT_VP8,
                       "videotestsrc num-buffers=8 pattern=smpte ! video/x-raw,width=640,height=480,framerate=30/1 ! "
                       "vp8enc deadline=1 keyframe-max-dist=2 target-bitrate=1000000",
                       "rtpvp8pay pt=100 ssrc=4660 mtu=1200 seqnum-offset=65500 picture-id-mode=15-bit",
                       640,
                       480};
const Encoding kVp8Large = {
    "vp8_1280x720",
    quib_base::FRAME_FORMAT_VP8,
    "videotestsrc num-buffers=3 pattern=smpte ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
    "vp8enc deadline=1 keyframe-max-dist=2 target-bitrate=1000000",
    "rtpvp8pay pt=100 ssrc=4660 mtu=1200 picture-id-mode=15-bit",
    1280,
    720};
// RED (RFC 2198) on payload type 116, the receiver's RED payload type
// whatever its configuration names, with one redundant block per packet
// after the first (a small MTU keeps both within 1500 bytes).
const Encoding kVp8Red = {
    "vp8_640x480_red",
    quib_base::FRAME_FORMAT_VP8,
    "videotestsrc num-buffers=8 pattern=smpte ! video/x-raw,width=640,height=480,framerate=30/1 ! "
    "vp8enc deadline=1 keyframe-max-dist=2 target-bitrate=1000000",
    "rtpvp8pay pt=100 ssrc=4660 mtu=700 picture-id-mode=15-bit ! rtpredenc pt=116 distance=1 allow-no-red-blocks=true",
    640,
    480};
// config-interval=0: the payloader adds no parameter sets of its own.
const Encoding kH264 = {
    "h264_640x360",
    quib_base::FRAME_FORMAT_H264,
    "videotestsrc num-buffers=30 pattern=smpte ! video/x-raw,width=640,height=360,framerate=30/1 ! "
    "x264enc tune=zerolatency bitrate=1200 key-int-max=10 speed-preset=ultrafast threads=1 ! "
    "video/x-h264,stream-format=byte-stream,alignment=au,profile=constrained-baseline",
    "rtph264pay pt=127 ssrc=22136 mtu=1200 seqnum-offset=65520 aggregate-mode=zero-latency config-interval=0",
    640,
    360};

uint16_t SeqOf(const Bytes& rtp) { return webrtc::ReadBigEndian16(rtp.data() + 2); }
uint32_t TimestampOf(const Bytes& rtp) { return webrtc::ReadBigEndian32(rtp.data() + 4); }

// The encoder's frames, as the receiver should deliver them: H.264 with a
// 4-byte start code before every NAL unit (x264 writes 3-byte ones before
// SEI and slices).
struct Stream {
  std::vector<std::vector<Bytes>> packetsOfFrame;
  std::vector<Bytes> frames;
  std::vector<bool> key;
  std::vector<uint32_t> timestamps;
};

Bytes WithLongStartCodes(const Bytes& frame) {
  Bytes out;
  for (const webrtc::H264::NaluIndex& nalu : webrtc::H264::FindNaluIndices(frame.data(), frame.size())) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), frame.begin() + nalu.payload_start_offset,
               frame.begin() + nalu.payload_start_offset + nalu.payload_size);
  }
  return out;
}

bool IsKey(quib_base::FrameFormat format, const Bytes& frame) {
  if (format == quib_base::FRAME_FORMAT_VP8) return !frame.empty() && (frame[0] & 1) == 0;
  for (const webrtc::H264::NaluIndex& nalu : webrtc::H264::FindNaluIndices(frame.data(), frame.size())) {
    if (nalu.payload_size > 0 && webrtc::H264::ParseNaluType(frame[nalu.payload_start_offset]) == webrtc::H264::kIdr)
      return true;
  }
  return false;
}

const Stream& StreamOf(const Encoding& encoding) {
  static std::mutex mutex;
  static std::map<std::string, Stream> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(encoding.name);
  if (it != cache.end()) return it->second;
  const webrtc::test::GstRtpFixture fixture = webrtc::test::MakeGstRtpFixture(encoding.encoder, encoding.payloader);
  Stream stream;
  for (size_t i = 0; i < fixture.packets.size(); ++i) {
    if (i == 0 || TimestampOf(fixture.packets[i]) != TimestampOf(fixture.packets[i - 1])) {
      stream.packetsOfFrame.emplace_back();
      stream.timestamps.push_back(TimestampOf(fixture.packets[i]));
    }
    stream.packetsOfFrame.back().push_back(fixture.packets[i]);
  }
  for (const Bytes& frame : fixture.frames) {
    stream.key.push_back(IsKey(encoding.format, frame));
    stream.frames.push_back(encoding.format == quib_base::FRAME_FORMAT_H264 ? WithLongStartCodes(frame) : frame);
  }
  EXPECT_FALSE(stream.frames.empty()) << "GStreamer made no " << encoding.name;
  EXPECT_EQ(stream.frames.size(), stream.packetsOfFrame.size()) << encoding.name;
  return cache.emplace(encoding.name, std::move(stream)).first->second;
}

// `second` renumbered to follow `first` in sequence number and time stamp.
Stream Concatenated(const Stream& first, const Stream& second) {
  Stream out = first;
  const uint16_t nextSeq = static_cast<uint16_t>(SeqOf(first.packetsOfFrame.back().back()) + 1);
  const uint32_t timestampShift = first.timestamps.back() + 3000 - second.timestamps.front();
  uint16_t seq = nextSeq;
  for (size_t f = 0; f < second.packetsOfFrame.size(); ++f) {
    std::vector<Bytes> packets = second.packetsOfFrame[f];
    for (Bytes& packet : packets) {
      webrtc::WriteBigEndian16(packet.data() + 2, seq++);
      webrtc::WriteBigEndian32(packet.data() + 4, TimestampOf(packet) + timestampShift);
    }
    out.packetsOfFrame.push_back(std::move(packets));
    out.timestamps.push_back(second.timestamps[f] + timestampShift);
    out.frames.push_back(second.frames[f]);
    out.key.push_back(second.key[f]);
  }
  return out;
}

void Feed(VideoReceiveAdapter* receiver, const std::vector<Bytes>& packets) {
  for (const Bytes& packet : packets) {
    Bytes copy = packet;  // the receiver takes a mutable pointer
    ASSERT_EQ(receiver->onRtpData(reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size())),
              static_cast<int>(copy.size()));
  }
}

void FeedAll(VideoReceiveAdapter* receiver, const Stream& stream) {
  for (const std::vector<Bytes>& packets : stream.packetsOfFrame) Feed(receiver, packets);
}

// Every frame the encoder's, in order, with its time stamp, key flag and
// size, on "DecodingQueue".
void ExpectFrames(const std::vector<test::ReceivedFrame>& received, const Stream& stream, quib_base::FrameFormat format,
                  size_t first = 0) {
  ASSERT_LE(first + received.size(), stream.frames.size());
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(first + i);
    EXPECT_EQ(received[i].format, format);
    EXPECT_EQ(received[i].bytes, stream.frames[first + i]);
    EXPECT_EQ(received[i].timeStamp, stream.timestamps[first + i]);
    EXPECT_EQ(received[i].key, stream.key[first + i]);
    EXPECT_EQ(received[i].thread, "DecodingQueue");
  }
}

// Every RTCP packet a PLI alone (reduced size) from SSRC 1 for `media`.
size_t CheckedPlis(const std::vector<Bytes>& rtcp, uint32_t media) {
  for (const Bytes& packet : rtcp) {
    webrtc::rtcp::CommonHeader header;
    webrtc::rtcp::Pli pli;
    EXPECT_TRUE(header.Parse(packet.data(), packet.size()));
    EXPECT_EQ(header.packet_size(), packet.size());
    EXPECT_TRUE(pli.Parse(header));
    EXPECT_EQ(pli.sender_ssrc(), 1u);
    EXPECT_EQ(pli.media_ssrc(), media);
  }
  return rtcp.size();
}

class VideoReceiveAdapterTest : public ::testing::Test {
 protected:
  webrtc::test::Watchdog watchdog_{120s};
  std::unique_ptr<Korvel> korvel_{KorvelFactory::CreateKorvel()};
};

TEST_F(VideoReceiveAdapterTest, FramesAreTheEncodersOwn) {
  for (const Encoding* encoding : {&kVp8, &kVp8Red, &kH264}) {
    SCOPED_TRACE(encoding->name);
    const Stream& stream = StreamOf(*encoding);
    ASSERT_FALSE(stream.frames.empty());
    ReceiveRecorder recorder;
    Korvel::Config config = test::RecordingConfig(encoding == &kH264 ? kOtherSsrc : kSsrc, &recorder);
    config.red_payload = 96;  // not read by a receiver
    if (encoding == &kVp8Red) {
      ASSERT_EQ(stream.packetsOfFrame[0][0][1] & 0x7f, 116);
    }
    VideoReceiveAdapter* receiver = korvel_->createVideoReceiver(config);
    FeedAll(receiver, stream);
    ASSERT_TRUE(recorder.waitForFrames(stream.frames.size()));
    korvel_->destoryVideoReceiver(receiver);
    const std::vector<test::ReceivedFrame> frames = recorder.frames();
    EXPECT_EQ(frames.size(), stream.frames.size());
    ExpectFrames(frames, stream, encoding->format);
    for (const test::ReceivedFrame& frame : frames) {
      EXPECT_EQ(frame.width, encoding->width);
      EXPECT_EQ(frame.height, encoding->height);
    }
    // One size and format: one record.
    const std::vector<test::ReceivedStats> stats = recorder.stats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].stats.width, encoding->width);
    EXPECT_EQ(stats[0].stats.height, encoding->height);
    EXPECT_EQ(stats[0].stats.format, encoding->format);
    EXPECT_EQ(stats[0].thread, "DecodingQueue");
    EXPECT_TRUE(recorder.rtcp().empty());  // nothing lost, nothing asked
  }
}

TEST_F(VideoReceiveAdapterTest, SizeChangeGivesANewStatisticsRecordAndLargeKeyFramesArriveWhole) {
  const Stream& small = StreamOf(kVp8);
  const Stream& large = StreamOf(kVp8Large);
  ASSERT_FALSE(small.frames.empty());
  ASSERT_FALSE(large.frames.empty());
  ASSERT_GT(small.frames[0].size(), 8192u);
  ASSERT_GT(large.frames[0].size(), 2 * small.frames[0].size());  // grows the buffer again
  const Stream stream = Concatenated(small, large);
  ReceiveRecorder recorder;
  VideoReceiveAdapter* receiver = korvel_->createVideoReceiver(test::RecordingConfig(kSsrc, &recorder));
  FeedAll(receiver, stream);
  ASSERT_TRUE(recorder.waitForFrames(stream.frames.size()));
  korvel_->destoryVideoReceiver(receiver);

  const std::vector<test::ReceivedFrame> frames = recorder.frames();
  ExpectFrames(frames, stream, quib_base::FRAME_FORMAT_VP8);
  for (size_t i = 0; i < frames.size(); ++i) {
    const bool first = i < small.frames.size();
    EXPECT_EQ(frames[i].width, first ? 640 : 1280) << i;  // delta frames: the last size seen
    EXPECT_EQ(frames[i].height, first ? 480 : 720) << i;
  }
  const std::vector<test::ReceivedStats> stats = recorder.stats();
  ASSERT_EQ(stats.size(), 2u);
  const AdapterStats expected[] = {{640, 480, quib_base::FRAME_FORMAT_VP8, 0},
                                   {1280, 720, quib_base::FRAME_FORMAT_VP8, 0}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(stats[i].stats.width, expected[i].width);
    EXPECT_EQ(stats[i].stats.height, expected[i].height);
    EXPECT_EQ(stats[i].stats.format, expected[i].format);
    EXPECT_EQ(stats[i].stats.estimatedBandwidth, 0);
    EXPECT_EQ(stats[i].thread, "DecodingQueue");
  }
}

// Frames go in one by one. A request before a delta frame gives one PLI;
// the key frame after it ends the request, so the delta frames after that
// ask for nothing. Were the request still pending, the next delta frame
// would ask again and a second PLI would leave once the engine's 200 ms
// PLI interval is over.
TEST_F(VideoReceiveAdapterTest, RequestKeyFrameGivesOnePliUntilTheNextKeyFrame) {
  const Stream& stream = StreamOf(kVp8);
  ASSERT_GE(stream.frames.size(), 6u);
  const std::vector<bool> pattern(stream.key.begin(), stream.key.begin() + 6);
  ASSERT_EQ(pattern, (std::vector<bool>{true, false, true, false, true, false}));
  ReceiveRecorder recorder;
  VideoReceiveAdapter* receiver = korvel_->createVideoReceiver(test::RecordingConfig(kSsrc, &recorder));
  auto feedFrame = [&](size_t i) {
    Feed(receiver, stream.packetsOfFrame[i]);
    ASSERT_TRUE(recorder.waitForFrames(i + 1));
  };
  feedFrame(0);
  receiver->requestKeyFrame();
  feedFrame(1);
  ASSERT_TRUE(recorder.waitForRtcp(1));
  EXPECT_EQ(CheckedPlis(recorder.rtcp(), kSsrc), 1u);
  for (size_t i = 2; i < 6; ++i) feedFrame(i);
  std::this_thread::sleep_for(500ms);  // past the PLI interval
  EXPECT_EQ(CheckedPlis(recorder.rtcp(), kSsrc), 1u);
  korvel_->destoryVideoReceiver(receiver);
  ExpectFrames(recorder.frames(), stream, quib_base::FRAME_FORMAT_VP8);
}

// Both share the one call of their Korvel, fed at once from two threads.
TEST_F(VideoReceiveAdapterTest, TwoReceiversOnOneKorvelGetOnlyTheirOwnFrames) {
  const Stream& vp8 = StreamOf(kVp8);
  const Stream& h264 = StreamOf(kH264);
  ASSERT_FALSE(vp8.frames.empty());
  ASSERT_FALSE(h264.frames.empty());
  ReceiveRecorder vp8Recorder, h264Recorder;
  VideoReceiveAdapter* vp8Receiver = korvel_->createVideoReceiver(test::RecordingConfig(kSsrc, &vp8Recorder));
  VideoReceiveAdapter* h264Receiver = korvel_->createVideoReceiver(test::RecordingConfig(kOtherSsrc, &h264Recorder));
  std::thread vp8Feeder([&] { FeedAll(vp8Receiver, vp8); });
  std::thread h264Feeder([&] { FeedAll(h264Receiver, h264); });
  vp8Feeder.join();
  h264Feeder.join();
  ASSERT_TRUE(vp8Recorder.waitForFrames(vp8.frames.size()));
  ASSERT_TRUE(h264Recorder.waitForFrames(h264.frames.size()));
  korvel_->destoryVideoReceiver(vp8Receiver);
  korvel_->destoryVideoReceiver(h264Receiver);
  EXPECT_EQ(vp8Recorder.frames().size(), vp8.frames.size());
  EXPECT_EQ(h264Recorder.frames().size(), h264.frames.size());
  ExpectFrames(vp8Recorder.frames(), vp8, quib_base::FRAME_FORMAT_VP8);
  ExpectFrames(h264Recorder.frames(), h264, quib_base::FRAME_FORMAT_H264);
  ASSERT_EQ(vp8Recorder.stats().size(), 1u);
  ASSERT_EQ(h264Recorder.stats().size(), 1u);
  EXPECT_EQ(vp8Recorder.stats()[0].stats.format, quib_base::FRAME_FORMAT_VP8);
  EXPECT_EQ(h264Recorder.stats()[0].stats.format, quib_base::FRAME_FORMAT_H264);
}

// The feeder stops and the receiver is destroyed at once, with packets,
// frames and a deferred PLI still on their way: destruction returns, and
// no listener is called afterwards.
TEST_F(VideoReceiveAdapterTest, DestroyedRightAfterTheFeederStops) {
  const Stream& stream = StreamOf(kH264);
  ASSERT_FALSE(stream.frames.empty());
  std::vector<Bytes> packets;
  for (const auto& frame : stream.packetsOfFrame) packets.insert(packets.end(), frame.begin(), frame.end());
  for (size_t cut : {packets.size(), packets.size() / 2, size_t{3}, size_t{0}}) {
    SCOPED_TRACE(cut);
    ReceiveRecorder recorder;
    VideoReceiveAdapter* receiver = korvel_->createVideoReceiver(test::RecordingConfig(kOtherSsrc, &recorder));
    receiver->requestKeyFrame();  // every delta frame asks: PLIs now and deferred
    std::thread feeder([&] { Feed(receiver, std::vector<Bytes>(packets.begin(), packets.begin() + cut)); });
    feeder.join();
    korvel_->destoryVideoReceiver(receiver);
    recorder.markDestroyed();
    std::this_thread::sleep_for(300ms);  // longer than the PLI interval
    EXPECT_EQ(recorder.lateCalls(), 0);
  }
}

}  // namespace
}  // namespace korvel
