// test-labels: tsan
// The audio sender: renumbering of forwarded packets on a private copy,
// the MID rewrite, what is dropped, the encoded road with the codec table,
// fan-out integrity, frames from two threads at once, the outgoing RTCP
// filter, and sender reports that follow the forwarded timeline.
#include "korvel/AudioSendAdapterImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>

#include "korvel/test/send/SendAdapterTestUtil.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "test/log_capture.h"
#include "test/watchdog.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using quib_base::FRAME_FORMAT_AAC;
using quib_base::FRAME_FORMAT_OPUS;
using quib_base::FRAME_FORMAT_PCMU;
using test::Bytes;
using test::Get16;
using test::Get32;
using test::RecordingListener;

constexpr int kMidId = 4;
constexpr uint32_t kSourceSsrc = 0xCAFE0001;

class AudioSendAdapterTest : public ::testing::Test {
 protected:
  AudioSendAdapterImpl* Create(RecordingListener& listener, const char* mid = nullptr) {
    Korvel::Config config;
    config.rtp_listener = &listener;
    if (mid != nullptr) {
      std::snprintf(config.mid, sizeof(config.mid), "%s", mid);
      config.mid_ext = kMidId;
    }
    return static_cast<AudioSendAdapterImpl*>(korvel_->createAudioSender(config));
  }
  static void Forward(AudioSendAdapterImpl* sender, Bytes& packet, quib_base::FrameFormat format = FRAME_FORMAT_OPUS) {
    quib_base::Frame frame = test::AudioFrame(format, packet, 0, true);
    sender->onFrame(frame);
  }

  webrtc::test::Watchdog watchdog_{60s};
  std::unique_ptr<Korvel> korvel_{KorvelFactory::CreateKorvel()};
  RecordingListener listener_;
};

struct RenumberCase {
  const char* name;
  std::vector<uint16_t> in;
  std::vector<uint16_t> out;
};

class AudioRenumberTest : public AudioSendAdapterTest, public ::testing::WithParamInterface<RenumberCase> {};

TEST_P(AudioRenumberTest, Sequence) {
  const RenumberCase& c = GetParam();
  AudioSendAdapterImpl* sender = Create(listener_);
  for (size_t i = 0; i < c.in.size(); ++i) {
    Bytes packet = test::RtpPacketBytes(c.in[i], 960u * i, kSourceSsrc, {0xF8, 0x01, static_cast<uint8_t>(i)});
    const Bytes original = packet;
    Forward(sender, packet);
    EXPECT_EQ(packet, original) << "the caller's buffer was written";
  }
  const auto rtp = listener_.rtp();
  ASSERT_EQ(rtp.size(), c.out.size());
  for (size_t i = 0; i < rtp.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Get16(rtp[i].bytes, 2), c.out[i]);
    // Everything else as it came: payload type, time stamp, SSRC, payload.
    Bytes expected = test::RtpPacketBytes(c.out[i], 960u * i, kSourceSsrc, {0xF8, 0x01, static_cast<uint8_t>(i)});
    EXPECT_EQ(rtp[i].bytes, expected);
  }
  korvel_->destoryAudioSender(sender);
}

INSTANTIATE_TEST_SUITE_P(
    Forwarded, AudioRenumberTest,
    ::testing::Values(RenumberCase{"GapsRepeatsJumpsAndStepsBack", {100, 101, 104, 104, 200, 199}, {0, 1, 4, 4, 5, 6}},
                      RenumberCase{"Wrap", {65534, 65535, 0, 3}, {0, 1, 2, 5}},
                      // A first packet numbered 0 is still just the first.
                      RenumberCase{"FirstNumberedZero", {0, 1, 2}, {0, 1, 2}},
                      RenumberCase{"GapOfTenAndOfEleven", {7, 17, 28}, {0, 10, 11}}),
    [](const ::testing::TestParamInfo<RenumberCase>& info) { return std::string(info.param.name); });

// What is dropped or goes unchanged: short packets, empty frames, and with a
// MID configured packets that are no RTP; the MID is written only into an
// existing element of its length.
TEST_F(AudioSendAdapterTest, DropsAndMidRewrite) {
  webrtc::test::LogCapture log(rtc::LS_WARNING);
  AudioSendAdapterImpl* plain = Create(listener_);
  Bytes shortPacket(11, 0x80);
  Forward(plain, shortPacket);
  Bytes empty;
  Forward(plain, empty);
  Bytes header = test::RtpPacketBytes(50, 0, kSourceSsrc, {});
  Forward(plain, header);  // a bare 12-byte header is RTP all the same
  ASSERT_EQ(listener_.rtpCount(), 1u);
  EXPECT_EQ(Get16(listener_.rtp()[0].bytes, 2), 0u);  // the short one took no number
  EXPECT_EQ(log.Count("shorter than an RTP header", rtc::LS_WARNING), 1u);
  korvel_->destoryAudioSender(plain);

  listener_.clear();
  AudioSendAdapterImpl* sender = Create(listener_, "ab");
  struct Row {
    const char* what;
    Bytes packet;
    Bytes expected;  // empty: dropped
  };
  const Bytes payload = {0xF8, 0xFF, 0xFE};
  const Row rows[] = {
      {"MID element of the MID's length", test::RtpPacketBytes(10, 0, kSourceSsrc, payload, 111, true, kMidId, "xy"),
       test::RtpPacketBytes(0, 0, kSourceSsrc, payload, 111, true, kMidId, "ab")},
      {"no extension", test::RtpPacketBytes(11, 960, kSourceSsrc, payload),
       test::RtpPacketBytes(1, 960, kSourceSsrc, payload)},
      {"MID element of another length", test::RtpPacketBytes(12, 1920, kSourceSsrc, payload, 111, false, kMidId, "xyz"),
       test::RtpPacketBytes(2, 1920, kSourceSsrc, payload, 111, false, kMidId, "xyz")},
      {"element under another id", test::RtpPacketBytes(13, 2880, kSourceSsrc, payload, 111, false, 9, "xy"),
       test::RtpPacketBytes(3, 2880, kSourceSsrc, payload, 111, false, 9, "xy")},
      {"version 0", Bytes(20, 0x00), {}},
      {"extension block past the end", Bytes{0x90, 111, 0, 14, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 9}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    listener_.clear();
    Bytes packet = row.packet;
    Forward(sender, packet);
    EXPECT_EQ(packet, row.packet);
    const auto rtp = listener_.rtp();
    if (row.expected.empty()) {
      EXPECT_TRUE(rtp.empty());
    } else {
      ASSERT_EQ(rtp.size(), 1u);
      EXPECT_EQ(rtp[0].bytes, row.expected);
    }
  }
  EXPECT_EQ(log.Count("not RTP", rtc::LS_WARNING), 2u);
  korvel_->destoryAudioSender(sender);
}

// Encoded frames: the codec table's payload type under our SSRC, time
// stamps keeping their distance; a format without a row is dropped, while
// a forwarded packet of it still goes out.
TEST_F(AudioSendAdapterTest, EncodedRoad) {
  AudioSendAdapterImpl* sender = Create(listener_);
  Bytes opus = {0xFC, 0x01, 0x02};
  struct Row {
    quib_base::FrameFormat format;
    uint32_t timestamp;
    int payloadType;  // -1: dropped
  };
  const Row rows[] = {{FRAME_FORMAT_OPUS, 1000, 120},
                      {FRAME_FORMAT_OPUS, 1960, 120},
                      {FRAME_FORMAT_PCMU, 2920, 0},
                      {FRAME_FORMAT_AAC, 3880, -1},
                      {quib_base::FRAME_FORMAT_G722_16000_2, 4840, 119}};
  uint32_t firstRtpTs = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    listener_.clear();
    quib_base::Frame frame = test::AudioFrame(row.format, opus, row.timestamp, false);
    sender->onFrame(frame);
    const auto rtp = listener_.rtp();
    if (row.payloadType < 0) {
      EXPECT_TRUE(rtp.empty());
      continue;
    }
    ASSERT_EQ(rtp.size(), 1u);
    EXPECT_EQ(rtp[0].bytes[1] & 0x7F, row.payloadType);
    EXPECT_EQ(Get32(rtp[0].bytes, 8), sender->ssrc());
    EXPECT_EQ(Bytes(rtp[0].bytes.begin() + 12, rtp[0].bytes.end()), opus);
    if (firstRtpTs == 0) firstRtpTs = Get32(rtp[0].bytes, 4) - row.timestamp;
    EXPECT_EQ(Get32(rtp[0].bytes, 4) - row.timestamp, firstRtpTs);  // one start offset
  }
  listener_.clear();
  Bytes aac = test::RtpPacketBytes(5, 0, kSourceSsrc, {0x21});
  Forward(sender, aac, FRAME_FORMAT_AAC);
  EXPECT_EQ(listener_.rtpCount(), 1u);
  korvel_->destoryAudioSender(sender);
}

// The encoded road's packets carry the module's MID, cut to 31 characters.
TEST_F(AudioSendAdapterTest, EncodedPacketsCarryTheMidCutTo31Characters) {
  Korvel::Config config;
  config.rtp_listener = &listener_;
  std::memset(config.mid, 'q', sizeof(config.mid));  // no terminator
  config.mid_ext = kMidId;
  AudioSendAdapter* sender = korvel_->createAudioSender(config);
  Bytes opus = {0xFC, 0x01};
  quib_base::Frame frame = test::AudioFrame(FRAME_FORMAT_OPUS, opus, 0, false);
  sender->onFrame(frame);
  ASSERT_EQ(listener_.rtpCount(), 1u);
  webrtc::RtpHeaderExtensionMap map;
  map.Register<webrtc::RtpMid>(kMidId);
  webrtc::RtpPacket packet(&map);
  const Bytes sent = listener_.rtp()[0].bytes;
  ASSERT_TRUE(packet.Parse(sent.data(), sent.size()));
  std::string mid;
  ASSERT_TRUE(packet.GetExtension<webrtc::RtpMid>(&mid));
  EXPECT_EQ(mid, std::string(31, 'q'));
  korvel_->destoryAudioSender(sender);
}

// Forwarded and encoded frames on one thread, NACKs and sender reports on
// others, then destruction: clean under TSan.
TEST_F(AudioSendAdapterTest, FramesAndRtcpTogether) {
  AudioSendAdapterImpl* sender = Create(listener_, "a");
  std::atomic<bool> done{false};
  std::thread frames([&] {
    for (uint32_t i = 0; i < 300; ++i) {
      Bytes packet =
          test::RtpPacketBytes(static_cast<uint16_t>(i), 960 * i, kSourceSsrc, Bytes(60, 1), 120, false, kMidId, "b");
      Forward(sender, packet);
      Bytes opus(80, static_cast<uint8_t>(i));
      quib_base::Frame encoded = test::AudioFrame(i % 3 ? FRAME_FORMAT_OPUS : FRAME_FORMAT_PCMU, opus, 960 * i, false);
      sender->onFrame(encoded);
      std::this_thread::sleep_for(1ms);
    }
    done = true;
  });
  std::thread rtcp([&] {
    for (uint16_t s = 0; !done; ++s) {
      Bytes nack = test::Nack(sender->ssrc(), {s, static_cast<uint16_t>(s + 1)});
      sender->onRtcpData(reinterpret_cast<char*>(nack.data()), static_cast<int>(nack.size()));
    }
  });
  frames.join();
  rtcp.join();
  EXPECT_GE(listener_.rtpCount(), 600u);
  korvel_->destoryAudioSender(sender);
}

// Two senders given the same forwarded packets in turn send exactly what
// one sender alone sends.
TEST_F(AudioSendAdapterTest, FanOutIntegrity) {
  RecordingListener a, b, alone;
  AudioSendAdapterImpl* first = Create(a, "1");
  AudioSendAdapterImpl* second = Create(b, "1");
  AudioSendAdapterImpl* single = Create(alone, "1");
  const uint16_t seqs[] = {300, 301, 303, 303, 304, 1000, 1001};
  for (size_t i = 0; i < sizeof(seqs) / sizeof(seqs[0]); ++i) {
    const Bytes packet = test::RtpPacketBytes(seqs[i], 960u * i, kSourceSsrc, Bytes(40, static_cast<uint8_t>(i)), 111,
                                              false, kMidId, "0");
    Bytes shared = packet, own = packet;
    Forward(first, shared);
    Forward(second, shared);
    Forward(single, own);
  }
  auto bytes = [](const RecordingListener& l) {
    std::vector<Bytes> out;
    for (const auto& p : l.rtp()) out.push_back(p.bytes);
    return out;
  };
  ASSERT_EQ(alone.rtpCount(), 7u);
  EXPECT_EQ(Get16(alone.rtp()[3].bytes, 2), 3u);
  EXPECT_EQ(bytes(a), bytes(alone));
  EXPECT_EQ(bytes(b), bytes(alone));
  for (auto* s : {first, second, single}) korvel_->destoryAudioSender(s);
}

// One sender fed from two threads at once, as a packetizer listed by two
// sources or added twice to a ranking object is: every packet leaves whole
// (the caller's bytes, the new number, the MID where it has room), and the
// numbers run from 0 without a repeat or a gap (the two sources' numbers
// lie far apart, so each packet counts one on).
TEST_F(AudioSendAdapterTest, TwoFeedingThreadsKeepEveryPacketWholeAndNumberedOnce) {
  constexpr int kPerThread = 2000;
  const uint16_t firstSeq[2] = {100, 40000};
  for (const char* mid : {static_cast<const char*>(nullptr), "ab"}) {
    SCOPED_TRACE(mid ? "with a MID" : "without a MID");
    RecordingListener listener;
    AudioSendAdapterImpl* sender = Create(listener, mid);
    // Thread t's packet n: its own numbering, time stamp and payload.
    auto packetOf = [&](int t, int n, uint16_t seq, const char* midValue) {
      const Bytes payload = {
          static_cast<uint8_t>(t), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0xF8, 0x01, 0x02, 0x03, 0x04};
      return test::RtpPacketBytes(seq, 960u * static_cast<uint32_t>(n), kSourceSsrc + t, payload, 111, false, kMidId,
                                  midValue);
    };
    std::thread feeders[2];
    for (int t = 0; t < 2; ++t) {
      feeders[t] = std::thread([&, t] {
        for (int n = 0; n < kPerThread; ++n) {
          Bytes packet = packetOf(t, n, static_cast<uint16_t>(firstSeq[t] + n), "xy");
          Forward(sender, packet);
        }
      });
    }
    for (auto& feeder : feeders) feeder.join();

    const auto rtp = listener.rtp();
    ASSERT_EQ(rtp.size(), 2u * kPerThread);
    std::vector<uint16_t> numbers;
    for (const auto& packet : rtp) {
      const uint16_t seq = Get16(packet.bytes, 2);
      numbers.push_back(seq);
      const size_t payloadAt = packet.bytes.size() - 8;
      const int t = packet.bytes[payloadAt];
      const int n = packet.bytes[payloadAt + 1] << 8 | packet.bytes[payloadAt + 2];
      ASSERT_TRUE(t < 2 && n < kPerThread) << "torn packet";
      EXPECT_EQ(packet.bytes, packetOf(t, n, seq, mid ? mid : "xy")) << "packet " << t << "/" << n;
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<uint16_t> expected(2 * kPerThread);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(numbers, expected);
    korvel_->destoryAudioSender(sender);
  }
}

TEST_F(AudioSendAdapterTest, OnlySenderReportsLeave) {
  AudioSendAdapterImpl* sender = Create(listener_);
  const Bytes rr = {0x80, 201, 0x00, 0x01, 0, 0, 0, 1};
  Bytes sr = {0x80, 200, 0x00, 0x06};
  sr.resize(28, 0x02);
  EXPECT_FALSE(sender->SendRtcp(rr.data(), rr.size()));
  EXPECT_TRUE(sender->SendRtcp(sr.data(), sr.size()));
  ASSERT_EQ(listener_.rtcp().size(), 1u);
  EXPECT_EQ(listener_.rtcp()[0].bytes, sr);
  Bytes nack = test::Nack(sender->ssrc(), {1, 2});
  EXPECT_EQ(sender->onRtcpData(reinterpret_cast<char*>(nack.data()), static_cast<int>(nack.size())),
            static_cast<int>(nack.size()));
  EXPECT_EQ(sender->onRtcpData(reinterpret_cast<char*>(nack.data()), 0), 0);
  korvel_->destoryAudioSender(sender);
}

// A stream of forwarded packets only: the module's sender report, from a
// "TaskRunner" thread, carries the forwarded time line (48 kHz Opus).
TEST_F(AudioSendAdapterTest, SenderReportsFollowTheForwardedTimeline) {
  AudioSendAdapterImpl* sender = Create(listener_);
  const uint32_t base = 0x7FFF0000;
  uint32_t lastTs = 0;
  // 20 ms packets (960 samples) until the first report, up to 8 s.
  for (uint32_t i = 0; i < 400 && listener_.rtcp().empty(); ++i) {
    lastTs = base + 960 * i;
    Bytes packet = test::RtpPacketBytes(static_cast<uint16_t>(i), lastTs, kSourceSsrc, {0xF8}, 120);
    Forward(sender, packet);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(listener_.waitForRtcp(1, 1s));
  const auto report = listener_.rtcp()[0];
  EXPECT_EQ(report.thread, "TaskRunner");
  EXPECT_EQ(report.bytes[1], 200);
  EXPECT_EQ(Get32(report.bytes, 4), sender->ssrc());
  const uint32_t reportTs = Get32(report.bytes, 16);
  // Within the last packet's time stamp and 100 ms of audio past it.
  EXPECT_LE(reportTs - lastTs, 4800u) << "report " << reportTs << " last packet " << lastTs;
  korvel_->destoryAudioSender(sender);
}

}  // namespace
}  // namespace korvel
