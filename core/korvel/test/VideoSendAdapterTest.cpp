// test-labels: tsan
// The video sender: key-frame gate and time-stamp offset, codec table, NAL
// tables handed to the packetizer without touching the caller's frame,
// fan-out integrity, the outgoing RTCP filter, key-frame requests, sender
// reports on "TaskRunner", and frames, NACKs and resets together.
#include "korvel/VideoSendAdapterImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "korvel/test/send/SendAdapterTestUtil.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "test/log_capture.h"
#include "test/watchdog.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using quib_base::FRAME_FORMAT_H264;
using quib_base::FRAME_FORMAT_H265;
using quib_base::FRAME_FORMAT_I420;
using quib_base::FRAME_FORMAT_VP8;
using quib_base::FRAME_FORMAT_VP9;
using test::Bytes;
using test::Get16;
using test::Get32;
using test::RecordingListener;

constexpr int kMidId = 1;
constexpr int kTransportCcId = 3;

int64_t NowMs() { return webrtc::Clock::GetRealTimeClock()->TimeInMilliseconds(); }

class VideoSendAdapterTest : public ::testing::Test {
 protected:
  Korvel::Config ConfigFor(RecordingListener& listener) {
    Korvel::Config config;
    config.rtp_listener = &listener;
    config.feedback_listener = &listener;
    return config;
  }
  VideoSendAdapterImpl* Create(const Korvel::Config& config) {
    return static_cast<VideoSendAdapterImpl*>(korvel_->createVideoSender(config));
  }

  webrtc::test::Watchdog watchdog_{120s};
  std::unique_ptr<Korvel> korvel_{KorvelFactory::CreateKorvel()};
  RecordingListener listener_;
};

size_t KeyFrameRequests(const RecordingListener& listener) {
  size_t n = 0;
  for (const auto& f : listener.feedback())
    n += f.type == quib_base::VIDEO_FEEDBACK && f.cmd == quib_base::REQUEST_KEY_FRAME;
  return n;
}

// Gate and offset as a table of steps: each frame either asks for a key
// frame and sends nothing, or sends with the expected time stamp (relative
// to the clock at the last gate opening, "clock" rows, or to the previous
// sent frame).
TEST_F(VideoSendAdapterTest, KeyFrameGateAndTimeStampOffset) {
  VideoSendAdapterImpl* sender = Create(ConfigFor(listener_));
  Bytes payload(300, 0x5A);
  enum Expect { kRequest, kFromClock, kPlus3000 };
  struct Step {
    const char* what;
    bool reset;
    bool key;
    uint32_t timestamp;
    Expect expect;
  };
  const Step steps[] = {
      {"delta 1", false, false, 1000, kRequest},
      {"delta 2", false, false, 4000, kRequest},
      {"delta 3", false, false, 7000, kRequest},
      {"first key", false, true, 0xFFFFF000u, kFromClock},
      {"T + 3000 (wraps)", false, false, static_cast<uint32_t>(0xFFFFF000u + 3000u), kPlus3000},
      {"delta after reset", true, false, 13000, kRequest},
      {"key after reset", false, true, 500, kFromClock},
      {"delta after it", false, false, 3500, kPlus3000},
  };
  uint32_t lastTs = 0;
  uint16_t lastSeq = 0;
  size_t requests = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.reset) sender->reset();
    listener_.clear();
    const int64_t before = NowMs();
    quib_base::Frame frame = test::VideoFrame(FRAME_FORMAT_VP8, payload, step.timestamp, step.key);
    sender->onFrame(frame);
    const int64_t after = NowMs();
    const auto rtp = listener_.rtp();
    if (step.expect == kRequest) {
      EXPECT_TRUE(rtp.empty());
      EXPECT_EQ(KeyFrameRequests(listener_), 1u);
      ++requests;
      continue;
    }
    ASSERT_EQ(rtp.size(), 1u);
    EXPECT_EQ(KeyFrameRequests(listener_), 0u);
    const uint32_t ts = Get32(rtp[0].bytes, 4);
    if (step.expect == kFromClock) {
      // Between the clock before and after the call, in 90 kHz units. As an
      // unsigned distance from the clock before, a time stamp earlier than
      // that wraps to a huge number and fails too.
      EXPECT_LE(ts - static_cast<uint32_t>(before * 90), static_cast<uint32_t>((after - before) * 90));
    } else {
      EXPECT_EQ(ts, lastTs + 3000);
    }
    // Numbering runs on across reset.
    if (lastTs != 0) {
      EXPECT_EQ(Get16(rtp[0].bytes, 2), static_cast<uint16_t>(lastSeq + 1));
    }
    EXPECT_EQ(Get32(rtp[0].bytes, 8), sender->ssrc());
    lastTs = ts;
    lastSeq = Get16(rtp[0].bytes, 2);
  }
  EXPECT_EQ(requests, 4u);
  korvel_->destoryVideoSender(sender);
}

// Codec table: payload types; a key frame of a format not sent opens the
// gate all the same; a frame the packetizer refuses is dropped with a log
// line.
TEST_F(VideoSendAdapterTest, FormatsAndPayloadTypes) {
  webrtc::test::LogCapture log(rtc::LS_WARNING);
  VideoSendAdapterImpl* sender = Create(ConfigFor(listener_));
  Bytes vp8(100, 0x11);
  Bytes h264 = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
  Bytes h265 = {0, 0, 1, 0x26, 0x01, 0xAF, 0x12};
  Bytes raw(64, 0x80);
  quib_base::Frame i420 = test::VideoFrame(FRAME_FORMAT_I420, raw, 0, true);
  sender->onFrame(i420);
  EXPECT_EQ(listener_.rtpCount(), 0u);
  struct Row {
    quib_base::FrameFormat format;
    Bytes* data;
    int payloadType;  // -1: nothing sent
  };
  const Row rows[] = {{FRAME_FORMAT_VP8, &vp8, 100},
                      {FRAME_FORMAT_H264, &h264, 127},
                      {FRAME_FORMAT_VP9, &vp8, 101},
                      {FRAME_FORMAT_H265, &h265, 121},
                      {quib_base::FRAME_FORMAT_OPUS, &vp8, -1},
                      {quib_base::FRAME_FORMAT_VLOX, &vp8, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    listener_.clear();
    quib_base::Frame frame = test::VideoFrame(row.format, *row.data, 3000, false);
    sender->onFrame(frame);
    const auto rtp = listener_.rtp();
    if (row.payloadType < 0) {
      EXPECT_TRUE(rtp.empty());
    } else {
      ASSERT_EQ(rtp.size(), 1u);
      EXPECT_EQ(rtp[0].bytes[1] & 0x7F, row.payloadType);
    }
    EXPECT_EQ(KeyFrameRequests(listener_), 0u);  // the I420 key frame opened the gate
  }
  EXPECT_TRUE(log.Messages().empty());
  // Frames without a NAL unit or without bytes: refused, logged, no crash.
  Bytes none, noStartCode = {0x65, 0x88, 0x84};
  listener_.clear();
  for (Bytes* data : {&none, &noStartCode}) {
    quib_base::Frame h264Frame = test::VideoFrame(FRAME_FORMAT_H264, *data, 6000, true);
    sender->onFrame(h264Frame);
    quib_base::Frame h265Frame = test::VideoFrame(FRAME_FORMAT_H265, *data, 6000, true);
    sender->onFrame(h265Frame);
  }
  EXPECT_EQ(listener_.rtpCount(), 0u);
  EXPECT_EQ(log.Count("H264 frame of 0 bytes not packetized", rtc::LS_WARNING), 1u);
  EXPECT_EQ(log.Count("not packetized", rtc::LS_WARNING), 3u);  // 1st, 2nd and 4th
  korvel_->destoryVideoSender(sender);
}

// An H.264 access unit with delimiter and SEI: the packets carry SPS, PPS
// and the slices, the caller's bytes stay as they were.
TEST_F(VideoSendAdapterTest, H264DelimiterAndSeiLeftOutWithoutTouchingTheFrame) {
  VideoSendAdapterImpl* sender = Create(ConfigFor(listener_));
  Bytes frame = {0, 0, 0, 1,    0x09, 0xF0, 0,    0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1,    0x68, 0xCE, 0x3C,
                 0, 0, 1, 0x06, 0x05, 0x02, 0xAA, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0, 0, 1, 0x65, 0x11, 0x22};
  const Bytes original = frame;
  quib_base::Frame f = test::VideoFrame(FRAME_FORMAT_H264, frame, 90000, true);
  sender->onFrame(f);
  EXPECT_EQ(frame, original);
  const auto rtp = listener_.rtp();
  // Small units: the engine aggregates or sends them singly; collect the NAL
  // headers it carried.
  std::vector<Bytes> units;
  for (const auto& p : rtp) {
    const Bytes payload(p.bytes.begin() + 12, p.bytes.end());
    if ((payload[0] & 0x1F) == 24) {  // STAP-A
      for (size_t at = 1; at + 2 <= payload.size();) {
        const size_t n = Get16(payload, at);
        units.emplace_back(payload.begin() + at + 2, payload.begin() + at + 2 + n);
        at += 2 + n;
      }
    } else {
      units.push_back(payload);
    }
  }
  const std::vector<Bytes> expected = {{0x67, 0x42, 0xC0, 0x1E},
                                       {0x68, 0xCE, 0x3C},
                                       {0x65, 0x88, 0x84},
                                       {0x65, 0x11, 0x22}};  // the zero before 00 00 01 is no slice byte
  EXPECT_EQ(units, expected);
  korvel_->destoryVideoSender(sender);
}

// Two senders given the same frames in turn send exactly what one sender
// alone sends (headers aside: SSRC, numbers and time base are each one's).
TEST_F(VideoSendAdapterTest, FanOutIntegrity) {
  RecordingListener a, b, alone;
  VideoSendAdapterImpl* first = Create(ConfigFor(a));
  VideoSendAdapterImpl* second = Create(ConfigFor(b));
  VideoSendAdapterImpl* single = Create(ConfigFor(alone));
  Bytes h264 = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x65};
  h264.resize(5000, 0x3C);  // fragmented into FU-A
  Bytes vp8(4000);
  for (size_t i = 0; i < vp8.size(); ++i) vp8[i] = static_cast<uint8_t>(i * 7);
  for (int round = 0; round < 2; ++round) {
    Bytes h264Copy = h264, vp8Copy = vp8;
    quib_base::Frame f1 = test::VideoFrame(FRAME_FORMAT_H264, h264, 3000u * round, true);
    first->onFrame(f1);
    second->onFrame(f1);
    quib_base::Frame f2 = test::VideoFrame(FRAME_FORMAT_VP8, vp8, 3000u * round + 1500, true);
    first->onFrame(f2);
    second->onFrame(f2);
    quib_base::Frame g1 = test::VideoFrame(FRAME_FORMAT_H264, h264Copy, 3000u * round, true);
    single->onFrame(g1);
    quib_base::Frame g2 = test::VideoFrame(FRAME_FORMAT_VP8, vp8Copy, 3000u * round + 1500, true);
    single->onFrame(g2);
  }
  auto payloads = [](const RecordingListener& l) {
    std::vector<Bytes> out;
    for (const auto& p : l.rtp()) out.emplace_back(p.bytes.begin() + 12, p.bytes.end());
    return out;
  };
  ASSERT_GT(alone.rtpCount(), 8u);
  EXPECT_EQ(payloads(a), payloads(alone));
  EXPECT_EQ(payloads(b), payloads(alone));
  for (auto* s : {first, second, single}) korvel_->destoryVideoSender(s);
}

// MID cut to 31 characters and the transport-wide number; RED wraps the
// media payload type.
TEST_F(VideoSendAdapterTest, ExtensionsAndRed) {
  Korvel::Config config = ConfigFor(listener_);
  std::memset(config.mid, 'm', sizeof(config.mid));  // no terminator
  config.mid_ext = kMidId;
  config.transport_cc = kTransportCcId;
  config.red_payload = 116;
  config.ulpfec_payload = 117;
  VideoSendAdapterImpl* sender = Create(config);
  Bytes vp8(200, 0x42);
  quib_base::Frame frame = test::VideoFrame(FRAME_FORMAT_VP8, vp8, 0, true);
  sender->onFrame(frame);
  const auto rtp = listener_.rtp();
  ASSERT_EQ(rtp.size(), 1u);
  webrtc::RtpHeaderExtensionMap map;
  map.Register<webrtc::RtpMid>(kMidId);
  map.Register<webrtc::TransportSequenceNumber>(kTransportCcId);
  webrtc::RtpPacket packet(&map);
  ASSERT_TRUE(packet.Parse(rtp[0].bytes.data(), rtp[0].bytes.size()));
  std::string mid;
  ASSERT_TRUE(packet.GetExtension<webrtc::RtpMid>(&mid));
  EXPECT_EQ(mid, std::string(31, 'm'));
  EXPECT_TRUE(packet.HasExtension<webrtc::TransportSequenceNumber>());
  EXPECT_EQ(packet.PayloadType(), 116);
  EXPECT_EQ(packet.payload()[0], 100);  // RED block header: VP8
  korvel_->destoryVideoSender(sender);
}

// Outgoing RTCP: only packets that begin with a sender report leave.
TEST_F(VideoSendAdapterTest, OnlySenderReportsLeave) {
  VideoSendAdapterImpl* sender = Create(ConfigFor(listener_));
  const Bytes rr = {0x80, 201, 0x00, 0x01, 0, 0, 0, 1};
  Bytes srSdes = {0x80, 200, 0x00, 0x06};
  srSdes.resize(28, 0x01);
  srSdes.insert(srSdes.end(), {0x81, 202, 0x00, 0x01, 0, 0, 0, 1});
  EXPECT_FALSE(sender->SendRtcp(rr.data(), rr.size()));
  EXPECT_FALSE(sender->SendRtcp(rr.data(), 1));
  EXPECT_TRUE(sender->SendRtcp(srSdes.data(), srSdes.size()));
  const auto rtcp = listener_.rtcp();
  ASSERT_EQ(rtcp.size(), 1u);
  EXPECT_EQ(rtcp[0].bytes, srSdes);  // whole compound packet
  korvel_->destoryVideoSender(sender);

  Korvel::Config silent;  // no listener at all
  VideoSendAdapterImpl* mute = Create(silent);
  EXPECT_FALSE(mute->SendRtcp(srSdes.data(), srSdes.size()));
  EXPECT_FALSE(mute->SendRtp(srSdes.data(), srSdes.size(), webrtc::PacketOptions()));
  Bytes vp8(10, 1);
  quib_base::Frame delta = test::VideoFrame(FRAME_FORMAT_VP8, vp8, 0, false);
  mute->onFrame(delta);  // a request with no feedback listener goes nowhere
  korvel_->destoryVideoSender(mute);
}

// PLI or FIR for our SSRC: one key-frame request, on the feeding thread;
// for another SSRC none. Malformed RTCP is dropped.
TEST_F(VideoSendAdapterTest, KeyFrameRequestsFromRtcp) {
  VideoSendAdapterImpl* sender = Create(ConfigFor(listener_));
  struct Row {
    const char* what;
    Bytes rtcp;
    size_t requests;
  };
  const uint32_t ours = sender->ssrc();
  const Row rows[] = {{"PLI ours", test::Pli(ours), 1},
                      {"PLI other", test::Pli(ours + 1), 0},
                      {"FIR ours", test::Fir(ours, 1), 1},
                      {"FIR other", test::Fir(ours ^ 0xFF, 2), 0},
                      {"truncated PLI", Bytes{0x81, 206, 0, 2, 0, 0}, 0},
                      {"garbage", Bytes(7, 0xFF), 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    listener_.clear();
    Bytes bytes = row.rtcp;
    std::string feeder;
    std::thread([&] {
      feeder = test::CurrentThreadName();
      EXPECT_EQ(sender->onRtcpData(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size())),
                static_cast<int>(bytes.size()));
    }).join();
    const auto feedback = listener_.feedback();
    ASSERT_EQ(feedback.size(), row.requests);
    for (const auto& f : feedback) {
      EXPECT_EQ(f.type, quib_base::VIDEO_FEEDBACK);
      EXPECT_EQ(f.cmd, quib_base::REQUEST_KEY_FRAME);
      EXPECT_EQ(f.thread, feeder);
    }
  }
  EXPECT_EQ(sender->onRtcpData(nullptr, 8), 0);
  korvel_->destoryVideoSender(sender);
}

// The module's sender reports leave from a "TaskRunner" thread, for our SSRC.
TEST_F(VideoSendAdapterTest, SenderReportsFromTaskRunner) {
  VideoSendAdapterImpl* sender = Create(ConfigFor(listener_));
  Bytes vp8(500, 0x21);
  quib_base::Frame key = test::VideoFrame(FRAME_FORMAT_VP8, vp8, 0, true);
  sender->onFrame(key);
  ASSERT_TRUE(listener_.waitForRtcp(2, 10s));
  for (const auto& report : listener_.rtcp()) {
    EXPECT_EQ(report.bytes[1], 200);
    EXPECT_EQ(Get32(report.bytes, 4), sender->ssrc());
    EXPECT_EQ(report.thread, "TaskRunner");
  }
  korvel_->destoryVideoSender(sender);
}

// Frames from two threads, a NACK storm with PLIs, and resets; then the
// sender is destroyed. Under TSan: no race. Resends leave on the NACK thread.
TEST_F(VideoSendAdapterTest, FramesNackStormAndResetTogether) {
  VideoSendAdapterImpl* sender = Create(ConfigFor(listener_));
  const uint32_t ssrc = sender->ssrc();
  std::atomic<bool> done{false};
  std::atomic<uint32_t> newestSeq{0};
  // Two sources at once, as while a packetizer changes its source.
  std::atomic<int> running{2};
  auto deliver = [&](const char* name, quib_base::FrameFormat annexB) {
    pthread_setname_np(pthread_self(), name);
    Bytes units = {0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42, 0x01, 0, 0, 1, 0x26};
    if (annexB == FRAME_FORMAT_H264) units = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65};
    units.resize(3000, 0x77);
    Bytes vp8(2500, 0x31);
    for (uint32_t i = 0; i < 400; ++i) {
      const bool key = i % 10 == 0;
      quib_base::Frame frame = i % 2 ? test::VideoFrame(FRAME_FORMAT_VP8, vp8, i * 3000, key)
                                     : test::VideoFrame(annexB, units, i * 3000, key);
      sender->onFrame(frame);
      const auto rtp = listener_.rtp();
      if (!rtp.empty()) newestSeq = Get16(rtp.back().bytes, 2);
      std::this_thread::sleep_for(1ms);
    }
    if (--running == 0) done = true;
  };
  std::thread frames(deliver, "frames", FRAME_FORMAT_H264);
  std::thread frames2(deliver, "frames", FRAME_FORMAT_H265);
  std::thread nacks([&] {
    pthread_setname_np(pthread_self(), "nacks");
    while (!done) {
      const uint16_t newest = static_cast<uint16_t>(newestSeq.load());
      Bytes nack = test::Nack(ssrc, {static_cast<uint16_t>(newest - 2), static_cast<uint16_t>(newest - 1), newest});
      sender->onRtcpData(reinterpret_cast<char*>(nack.data()), static_cast<int>(nack.size()));
      Bytes pli = test::Pli(ssrc);
      sender->onRtcpData(reinterpret_cast<char*>(pli.data()), static_cast<int>(pli.size()));
    }
  });
  std::thread resets([&] {
    while (!done) {
      sender->reset();
      std::this_thread::sleep_for(7ms);
    }
  });
  frames.join();
  frames2.join();
  nacks.join();
  resets.join();
  EXPECT_GT(listener_.rtpCount(), 100u);
  EXPECT_GT(KeyFrameRequests(listener_), 0u);
  // New packets leave on the frame thread, resends on the NACK thread.
  size_t resent = 0;
  for (const auto& p : listener_.rtp()) {
    ASSERT_TRUE(p.thread == "frames" || p.thread == "nacks") << p.thread;
    resent += p.thread == "nacks";
  }
  EXPECT_GT(resent, 0u);
  korvel_->destoryVideoSender(sender);
}

}  // namespace
}  // namespace korvel
