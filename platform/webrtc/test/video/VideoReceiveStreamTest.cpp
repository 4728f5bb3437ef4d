// test-labels: tsan
// The receive path end to end against GStreamer's encoders and payloaders:
// VP8 (no picture id and 15-bit ids), VP9 (15-bit ids and the scalability
// structure), H.264 (x264 zerolatency with AUD and SEI, STAP-A and FU-A,
// 640x360 so that cropping matters) and H.265 (x265 with a conformance
// window, aggregation packets and FUs) RTP, with
// seeded loss, reordering and duplicates, delivered through DeliverPacket
// from another thread. The frames handed to the decoder must be the
// encoder's own (H.264 and H.265 as NAL unit lists with 4-byte start
// codes), in
// order, each once, none between a gap and the next key frame, and every
// complete decodable frame there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "common_video/h264/h264_common.h"
#include "modules/rtp_rtcp/source/byte_io.h"
#include "test/video/gst_rtp_fixture.h"
#include "test/video/video_receive_harness.h"
#include "test/watchdog.h"

namespace webrtc {
namespace {

using test::Bytes;
using test::GstRtpFixture;
using test::kVp8PayloadType;
using test::Steady;
using test::VideoReceiveHarness;

struct Stream {
  const char* name;
  VideoCodecType codec;
  const char* encoder;
  const char* payloader;
  uint32_t width, height;
};

// Sequence numbers start near the wrap, so every stream crosses 65535 -> 0.
const Stream kStreams[] = {
    {"vp8_no_picture_id", kVideoCodecVP8,
     "videotestsrc num-buffers=90 pattern=snow ! video/x-raw,width=320,height=240,framerate=30/1 ! "
     "vp8enc deadline=1 keyframe-max-dist=30 target-bitrate=1000000",
     "rtpvp8pay pt=100 ssrc=4660 mtu=1200 seqnum-offset=65300 picture-id-mode=none", 320, 240},
    {"vp8_15bit_picture_id", kVideoCodecVP8,
     "videotestsrc num-buffers=90 pattern=snow ! video/x-raw,width=320,height=240,framerate=30/1 ! "
     "vp8enc deadline=1 keyframe-max-dist=30 target-bitrate=1000000",
     "rtpvp8pay pt=100 ssrc=4660 mtu=1200 seqnum-offset=65300 picture-id-mode=15-bit", 320, 240},
    // RED (RFC 2198) with one redundant block per packet, and ULPFEC packets
    // inside RED that no decoder takes: they fill their sequence numbers.
    {"vp8_red_ulpfec", kVideoCodecVP8,
     "videotestsrc num-buffers=90 pattern=snow ! video/x-raw,width=320,height=240,framerate=30/1 ! "
     "vp8enc deadline=1 keyframe-max-dist=30 target-bitrate=1000000",
     "rtpvp8pay pt=100 ssrc=4660 mtu=1000 seqnum-offset=65300 picture-id-mode=15-bit ! "
     "rtpulpfecenc pt=117 percentage=30 ! rtpredenc pt=116 distance=1",
     320, 240},
    // config-interval=0: the payloader adds no parameter sets of its own, so
    // the frames stay the encoder's. One encoder thread: x264's threaded
    // output differs from run to run, and so would where the losses fall.
    {"h264_x264_zerolatency", kVideoCodecH264,
     "videotestsrc num-buffers=90 pattern=snow ! video/x-raw,width=640,height=360,framerate=30/1 ! "
     "x264enc tune=zerolatency bitrate=1200 key-int-max=30 speed-preset=ultrafast threads=1 ! "
     "video/x-h264,stream-format=byte-stream,alignment=au,profile=constrained-baseline",
     "rtph264pay pt=127 ssrc=4660 mtu=1200 seqnum-offset=65300 aggregate-mode=zero-latency config-interval=0", 640,
     360},
    // A 15-bit picture id, and the scalability structure with the size in
    // every key frame's first packet.
    {"vp9_15bit_picture_id", kVideoCodecVP9,
     "videotestsrc num-buffers=90 pattern=snow ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! "
     "vp9enc deadline=1 cpu-used=8 keyframe-max-dist=30 target-bitrate=1000000 lag-in-frames=0",
     "rtpvp9pay pt=101 ssrc=4660 mtu=1200 seqnum-offset=65300 picture-id-mode=15-bit", 320, 240},
    // 630x354 is coded as 632x360: the SPS's conformance window crops it.
    // Parameter sets before every key frame; VPS, SPS and PPS go in one
    // aggregation packet, slices in FUs.
    {"h265_x265_zerolatency", kVideoCodecH265,
     "videotestsrc num-buffers=90 pattern=snow ! video/x-raw,width=630,height=354,framerate=30/1 ! "
     "x265enc tune=zerolatency bitrate=1200 key-int-max=30 speed-preset=ultrafast option-string=repeat-headers=1 ! "
     "video/x-h265,stream-format=byte-stream,alignment=au",
     "rtph265pay pt=121 ssrc=4660 mtu=1200 seqnum-offset=65300 aggregate-mode=zero-latency config-interval=0", 630,
     354},
};

void PrintTo(const Stream& stream, std::ostream* os) { *os << stream.name; }

const GstRtpFixture& FixtureFor(const Stream& stream) {
  static std::mutex mutex;
  static std::map<std::string, GstRtpFixture> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(stream.name);
  if (it == cache.end()) {
    it = cache.emplace(stream.name, test::MakeGstRtpFixture(stream.encoder, stream.payloader)).first;
  }
  return it->second;
}

uint32_t TimestampOf(const Bytes& rtp) { return ReadBigEndian32(rtp.data() + 4); }

// The payload type of the packet's media: for RED, its primary block's.
uint8_t MediaPayloadType(const Bytes& rtp) {
  const uint8_t pt = rtp[1] & 0x7F;
  if (pt != test::kRedPayloadType) return pt;
  size_t offset = 12 + 4 * (rtp[0] & 0x0F);
  while (rtp[offset] & 0x80) offset += 4;
  return rtp[offset] & 0x7F;
}

bool IsKeyFrame(VideoCodecType codec, const Bytes& frame) {
  if (frame.empty()) return false;
  if (codec == kVideoCodecVP8) return (frame[0] & 1) == 0;
  // VP9: frame_marker (2 bits), the profile's low and high bit, a reserved
  // bit in profile 3, show_existing_frame, then frame_type (0: key frame).
  if (codec == kVideoCodecVP9) {
    const int shift = (frame[0] & 0x30) == 0x30 ? 1 : 0;
    return (frame[0] & (0x08 >> shift)) == 0 && (frame[0] & (0x04 >> shift)) == 0;
  }
  for (const H264::NaluIndex& nalu : H264::FindNaluIndices(frame.data(), frame.size())) {
    if (nalu.payload_size == 0) continue;
    const uint8_t header = frame[nalu.payload_start_offset];
    if (codec == kVideoCodecH264 && H264::ParseNaluType(header) == H264::kIdr) return true;
    if (codec == kVideoCodecH265 && ((header >> 1) & 0x3F) >= 16 && ((header >> 1) & 0x3F) <= 21) return true;
  }
  return false;
}

bool IsMediaPayloadType(uint8_t pt) {
  return pt == test::kVp8PayloadType || pt == test::kVp9PayloadType || pt == test::kH264PayloadType ||
         pt == test::kH265PayloadType;
}

std::vector<Bytes> NaluList(const Bytes& frame, bool require_4_byte_codes) {
  std::vector<Bytes> nalus;
  for (const H264::NaluIndex& nalu : H264::FindNaluIndices(frame.data(), frame.size())) {
    if (require_4_byte_codes) {
      EXPECT_EQ(nalu.payload_start_offset - nalu.start_offset, 4u);
    }
    nalus.emplace_back(frame.begin() + nalu.payload_start_offset,
                       frame.begin() + nalu.payload_start_offset + nalu.payload_size);
  }
  return nalus;
}

constexpr size_t kNoFrame = SIZE_MAX;

// The fixture's frames as packet ranges; packets without media (FEC) are in
// no frame.
struct Layout {
  std::vector<size_t> frame_of_packet;
  std::vector<std::pair<size_t, size_t>> packets_of_frame;  // [first, last]
  std::map<uint32_t, size_t> frame_of_timestamp;
  std::vector<bool> key;
};

Layout LayoutOf(const Stream& stream, const GstRtpFixture& fixture) {
  Layout layout;
  for (size_t i = 0; i < fixture.packets.size(); ++i) {
    const Bytes& packet = fixture.packets[i];
    if (!IsMediaPayloadType(MediaPayloadType(packet))) {
      layout.frame_of_packet.push_back(kNoFrame);
      continue;
    }
    const uint32_t ts = TimestampOf(packet);
    if (layout.packets_of_frame.empty() || layout.frame_of_timestamp.count(ts) == 0) {
      layout.frame_of_timestamp[ts] = layout.packets_of_frame.size();
      layout.packets_of_frame.emplace_back(i, i);
    }
    layout.packets_of_frame.back().second = i;
    layout.frame_of_packet.push_back(layout.packets_of_frame.size() - 1);
  }
  for (const Bytes& frame : fixture.frames) layout.key.push_back(IsKeyFrame(stream.codec, frame));
  return layout;
}

struct Impairment {
  uint32_t seed;
  double loss;
  double reorder;
  double duplicate;
};

// The delivery order, and which packets never arrive. Packets move by up
// to three places, but never across the start of a key frame: a frame
// completed after a later key frame has gone out is late by design.
std::vector<size_t> Impair(const Layout& layout, const Impairment& impairment, std::vector<bool>* dropped) {
  std::mt19937 rng(impairment.seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const size_t count = layout.frame_of_packet.size();
  dropped->assign(count, false);
  std::vector<size_t> order;
  std::vector<size_t> segment;
  auto flush = [&] {
    for (size_t k = 0; k < segment.size(); ++k) {
      const size_t j = k + 1 + rng() % 3;
      if (chance(rng) < impairment.reorder && j < segment.size()) std::swap(segment[k], segment[j]);
    }
    order.insert(order.end(), segment.begin(), segment.end());
    segment.clear();
  };
  for (size_t i = 0; i < count; ++i) {
    const size_t frame = layout.frame_of_packet[i];
    if (frame != kNoFrame && layout.key[frame] && layout.packets_of_frame[frame].first == i) flush();
    if (chance(rng) < impairment.loss) {
      (*dropped)[i] = true;
    } else {
      segment.push_back(i);
    }
  }
  flush();
  for (size_t k = 0; k < order.size(); ++k) {
    if (chance(rng) < impairment.duplicate) {
      const size_t at = std::min(order.size(), k + 1 + rng() % 20);
      order.insert(order.begin() + at, order[k]);
    }
  }
  return order;
}

// The frames a receiver must hand on: each complete frame that is a key
// frame, or a delta frame with nothing lost since the last key frame (a
// lost FEC packet is a gap too: the receiver cannot tell what it held).
std::vector<size_t> ExpectedFrames(const Layout& layout, const std::vector<bool>& dropped) {
  std::vector<size_t> expected;
  bool waiting = true;
  size_t next_packet = 0;
  for (size_t f = 0; f < layout.packets_of_frame.size(); ++f) {
    for (; next_packet < layout.packets_of_frame[f].first; ++next_packet) {
      if (dropped[next_packet]) waiting = true;
    }
    next_packet = layout.packets_of_frame[f].second + 1;
    bool complete = true;
    for (size_t i = layout.packets_of_frame[f].first; i <= layout.packets_of_frame[f].second; ++i) {
      complete &= !dropped[i];
    }
    if (!complete) {
      waiting = true;
    } else if (layout.key[f] || !waiting) {
      expected.push_back(f);
      waiting = false;
    }
  }
  return expected;
}

class VideoReceiveStreamTest : public ::testing::TestWithParam<Stream> {};

TEST_P(VideoReceiveStreamTest, FramesMatchTheEncoderUnderLossReorderingAndDuplicates) {
  test::Watchdog watchdog(std::chrono::seconds(240), GetParam().name);
  const Stream& stream = GetParam();
  const GstRtpFixture& fixture = FixtureFor(stream);
  ASSERT_GT(fixture.packets.size(), 300u) << "gst-launch-1.0 failed";
  const Layout layout = LayoutOf(stream, fixture);
  ASSERT_EQ(layout.packets_of_frame.size(), fixture.frames.size());
  ASSERT_TRUE(layout.key[0]);

  const Impairment impairments[] = {
      {0, 0.0, 0.0, 0.0},    {1, 0.0, 0.2, 0.05}, {2, 0.01, 0.1, 0.05},
      {3, 0.005, 0.2, 0.05}, {4, 0.01, 0.2, 0.0}, {5, 0.005, 0.1, 0.1},
  };
  size_t total_plis = 0;
  size_t informative_mixes = 0;
  for (const Impairment& impairment : impairments) {
    SCOPED_TRACE("seed " + std::to_string(impairment.seed));
    std::vector<bool> dropped;
    const std::vector<size_t> order = Impair(layout, impairment, &dropped);
    const std::vector<size_t> expected = ExpectedFrames(layout, dropped);
    if (impairment.loss == 0) {
      ASSERT_EQ(expected.size(), fixture.frames.size());
    }
    // A mix that leaves almost nothing decodable (a lost first key frame)
    // says little, and is skipped.
    if (expected.size() <= 3) continue;
    ++informative_mixes;

    // A simulated clock that stands still: a loss is declared by the count
    // of newer packets only, however slowly the sanitizers run.
    SimulatedClock clock(1000000);
    VideoReceiveHarness harness(&clock);
    harness.CreateStream();
    std::vector<Bytes> packets;
    for (size_t i : order) packets.push_back(fixture.packets[i]);
    harness.Deliver(packets);
    harness.DrainDecoding();

    std::lock_guard<std::mutex> lock(harness.recording.mutex);
    const auto& frames = harness.recording.frames;
    std::vector<size_t> delivered;
    for (const test::DecodedFrame& frame : frames) {
      auto it = layout.frame_of_timestamp.find(frame.timestamp);
      ASSERT_NE(it, layout.frame_of_timestamp.end());
      delivered.push_back(it->second);
    }
    ASSERT_EQ(delivered, expected);
    for (size_t k = 0; k < frames.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(delivered[k]));
      const Bytes& original = fixture.frames[delivered[k]];
      if (stream.codec == kVideoCodecVP8 || stream.codec == kVideoCodecVP9) {
        EXPECT_EQ(frames[k].bytes, original);
      } else {
        EXPECT_EQ(NaluList(frames[k].bytes, true), NaluList(original, false));
      }
      EXPECT_EQ(frames[k].key, layout.key[delivered[k]]);
      if (frames[k].key) {
        EXPECT_EQ(frames[k].width, stream.width);
        EXPECT_EQ(frames[k].height, stream.height);
      }
    }
    EXPECT_EQ(harness.recording.init_decodes, std::vector<VideoCodecType>{stream.codec});
    EXPECT_EQ(harness.recording.off_queue_calls.load(), 0);
    EXPECT_EQ(harness.recording.rendered, static_cast<int>(frames.size()));
    harness.recording.mutex.unlock();
    const size_t plis = harness.recording.CheckedPliCount();
    if (impairment.loss == 0) {
      EXPECT_EQ(plis, 0u);
    }
    total_plis += plis;
    harness.recording.mutex.lock();
  }
  EXPECT_GE(informative_mixes, 4u);
  EXPECT_GT(total_plis, 0u);
}

INSTANTIATE_TEST_SUITE_P(GStreamer, VideoReceiveStreamTest, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<Stream>& info) { return info.param.name; });

const Stream& StreamNamed(const std::string& name) {
  for (const Stream& stream : kStreams) {
    if (name == stream.name) return stream;
  }
  return kStreams[0];
}

TEST(VideoReceiveStreamKeyFrameTest, PliLeavesWithin300MsOfTheFirstDeclaredLoss) {
  test::Watchdog watchdog(std::chrono::seconds(60), "paced delivery");
  const Stream& stream = StreamNamed("vp8_15bit_picture_id");
  const GstRtpFixture& fixture = FixtureFor(stream);
  ASSERT_GT(fixture.packets.size(), 300u);
  const Layout layout = LayoutOf(stream, fixture);

  // Frames 0 to 20 at the frame rate, one packet of frame 4 lost.
  const size_t lost = layout.packets_of_frame[4].first + 1;
  const size_t end = layout.packets_of_frame[20].second + 1;
  std::vector<Bytes> packets;
  for (size_t i = 0; i < end; ++i) {
    if (i != lost) packets.push_back(fixture.packets[i]);
  }
  const size_t after_loss = lost;  // its position among the packets sent
  const auto per_packet = std::chrono::microseconds(33333 * 21 / static_cast<int64_t>(packets.size()));

  VideoReceiveHarness harness(Clock::GetRealTimeClock());
  harness.CreateStream();
  Steady::time_point gap_seen;
  harness.Deliver(packets, per_packet, [&](size_t i) {
    if (i == after_loss) gap_seen = Steady::now();
  });
  harness.DrainDecoding();

  const std::vector<Steady::time_point> plis = harness.recording.CheckedPliTimes();
  ASSERT_FALSE(plis.empty());
  std::lock_guard<std::mutex> lock(harness.recording.mutex);
  const Steady::time_point first_pli = plis.front();
  EXPECT_GE(first_pli, gap_seen);
  EXPECT_LT(first_pli - gap_seen, std::chrono::milliseconds(300));
  // Frames 0 to 3 went out; nothing after the gap (no key frame follows).
  EXPECT_EQ(harness.recording.frames.size(), 4u);
}

TEST(VideoReceiveStreamKeyFrameTest, KeyFramesWithoutSpsAndPpsAreNotDelivered) {
  test::Watchdog watchdog(std::chrono::seconds(60), "no parameter sets");
  const GstRtpFixture& fixture = FixtureFor(StreamNamed("h264_x264_zerolatency"));
  ASSERT_GT(fixture.packets.size(), 300u);
  // x264 sends its SPS and PPS in the STAP-A that opens each key frame:
  // rewrite those packets without them (sequence numbers stay intact).
  std::vector<Bytes> packets;
  size_t removed = 0;
  for (const Bytes& packet : fixture.packets) {
    const size_t header = 12 + 4 * (packet[0] & 0x0F);
    if ((packet[header] & 0x1F) != H264::kStapA) {
      packets.push_back(packet);
      continue;
    }
    Bytes rewritten(packet.begin(), packet.begin() + header + 1);
    for (size_t offset = header + 1; offset + 2 <= packet.size();) {
      const size_t length = ReadBigEndian16(packet.data() + offset);
      const uint8_t type = packet[offset + 2] & 0x1F;
      if (type == H264::kSps || type == H264::kPps) {
        ++removed;
      } else {
        rewritten.insert(rewritten.end(), packet.begin() + offset, packet.begin() + offset + 2 + length);
      }
      offset += 2 + length;
    }
    packets.push_back(rewritten);
  }
  ASSERT_GE(removed, 6u);

  SimulatedClock clock(1000000);
  VideoReceiveHarness harness(&clock);
  harness.CreateStream();
  harness.Deliver(packets);
  harness.DrainDecoding();
  EXPECT_EQ(harness.recording.FrameCount(), 0u);
  EXPECT_GT(harness.recording.CheckedPliCount(), 0u);
}

// A packet of the fixture under another SSRC.
Bytes WithSsrc(Bytes packet, uint32_t ssrc) {
  WriteBigEndian32(packet.data() + 8, ssrc);
  return packet;
}

TEST(VideoReceiveStreamCallTest, DemultiplexesBySsrcAndSendsRtcpOnlyWhileUp) {
  test::Watchdog watchdog(std::chrono::seconds(60), "call routing");
  const Stream& stream = StreamNamed("vp8_no_picture_id");
  const GstRtpFixture& fixture = FixtureFor(stream);
  ASSERT_GT(fixture.packets.size(), 300u);
  const Layout layout = LayoutOf(stream, fixture);
  const size_t first_frame_end = layout.packets_of_frame[0].second + 1;
  const size_t second_frame_end = layout.packets_of_frame[1].second + 1;

  SimulatedClock clock(1000000);
  VideoReceiveHarness harness(&clock);
  harness.CreateStream();
  harness.SetNetwork(kNetworkDown);
  // Every frame answers "send a key frame": PLIs are due, but the network
  // is down.
  harness.recording.decode_result = 4;

  EXPECT_EQ(harness.DeliverNow(WithSsrc(fixture.packets[0], 0x5678)), PacketReceiver::DELIVERY_UNKNOWN_SSRC);
  EXPECT_EQ(harness.DeliverNow({0x80, 0xC9, 0x00, 0x01, 0, 0, 0, 1}), PacketReceiver::DELIVERY_OK);  // RTCP RR
  EXPECT_EQ(harness.DeliverNow({0x80}), PacketReceiver::DELIVERY_PACKET_ERROR);
  EXPECT_EQ(harness.DeliverNow({0x40, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0x12, 0x34}),
            PacketReceiver::DELIVERY_PACKET_ERROR);  // RTP version 1

  harness.Deliver({fixture.packets.begin(), fixture.packets.begin() + first_frame_end});
  harness.DrainDecoding();
  EXPECT_EQ(harness.recording.FrameCount(), 1u);
  EXPECT_EQ(harness.recording.CheckedPliCount(), 0u);

  // Up: the next decoded frame's request leaves as a PLI. A padding-only
  // packet takes the next sequence number; the frame after it is still
  // decodable.
  harness.SetNetwork(kNetworkUp);
  const Bytes& last = fixture.packets[first_frame_end - 1];
  Bytes padding(last.begin(), last.begin() + 12);
  padding[0] = 0xA0;  // version 2, padding, no CSRCs or extension
  padding[1] = kVp8PayloadType;
  WriteBigEndian16(padding.data() + 2, static_cast<uint16_t>(ReadBigEndian16(last.data() + 2) + 1));
  padding.insert(padding.end(), {0, 0, 0, 4});
  std::vector<Bytes> second = {padding};
  for (size_t i = first_frame_end; i < second_frame_end; ++i) {
    Bytes packet = fixture.packets[i];
    WriteBigEndian16(packet.data() + 2, static_cast<uint16_t>(ReadBigEndian16(packet.data() + 2) + 1));
    second.push_back(packet);
  }
  harness.Deliver(second);
  harness.DrainDecoding();
  EXPECT_EQ(harness.recording.FrameCount(), 2u);
  EXPECT_EQ(harness.recording.CheckedPliCount(), 1u);
  EXPECT_EQ(harness.recording.off_queue_calls.load(), 0);
}

TEST(VideoReceiveStreamCallTest, NothingRunsAfterDestroy) {
  test::Watchdog watchdog(std::chrono::seconds(60), "destroy while receiving");
  const GstRtpFixture& fixture = FixtureFor(StreamNamed("h264_x264_zerolatency"));
  ASSERT_GT(fixture.packets.size(), 300u);
  VideoReceiveHarness harness(Clock::GetRealTimeClock());
  harness.CreateStream();
  harness.recording.decode_result = 4;  // transport calls from the decoding queue too

  // Packets keep coming while the stream goes away under them.
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    while (harness.recording.FrameCount() < 20) std::this_thread::yield();
    harness.DestroyStream();
    destroyed = true;
  });
  // Each round continues the stream: later sequence numbers and time stamps.
  auto round_of = [&](int round) {
    std::vector<Bytes> packets = fixture.packets;
    for (Bytes& packet : packets) {
      WriteBigEndian16(packet.data() + 2,
                       static_cast<uint16_t>(ReadBigEndian16(packet.data() + 2) + round * fixture.packets.size()));
      WriteBigEndian32(packet.data() + 4, ReadBigEndian32(packet.data() + 4) + round * 90 * 3000);
    }
    return packets;
  };
  int round = 0;
  while (!destroyed && round < 50) harness.Deliver(round_of(round++));
  destroyer.join();
  harness.Deliver(round_of(round));  // to a call without the stream

  EXPECT_EQ(harness.recording.late_calls.load(), 0);
  std::lock_guard<std::mutex> lock(harness.recording.mutex);
  EXPECT_EQ(harness.recording.decoders_alive, 0);
  EXPECT_GE(harness.recording.frames.size(), 20u);
}

}  // namespace
}  // namespace webrtc
