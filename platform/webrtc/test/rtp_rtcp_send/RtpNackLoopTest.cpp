// test-labels: nosan
// The retransmission loop against GStreamer's rtpbin as the receiver: our
// sender's packets pass a seeded 5 % loss into rtpbin (retransmission
// requests on, AVPF), rtpbin's RTCP (receiver reports, NACKs, PLI) comes
// back into the module, and our sender reports go to rtpbin. Every frame
// must arrive byte for byte, resends must be the original bytes but for the
// transport-wide number, and a key-unit request downstream of rtpbin must
// reach us as a key-frame request.
// Kept out of sanitizer runs: GLib's type system keeps its allocations.
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/utility/include/process_thread.h"
#include "rtc_base/location.h"
#include "rtc_base/random.h"
#include "test/rtp_rtcp_send/gst_test_util.h"
#include "test/rtp_rtcp_send/send_test_util.h"
#include "test/watchdog.h"

namespace webrtc {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

constexpr uint32_t kSsrc = 0x11223344;
constexpr int kTransportSeqId = 3;
constexpr int kVp8Pt = 100;

void PushTo(GstElement* appsrc, const uint8_t* data, size_t size) {
  GstBuffer* buffer = gst_buffer_new_memdup(data, size);
  gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);  // Takes the buffer.
}

// The network between our sender and rtpbin: drops a seeded 5 % of the RTP
// packets, resends included, and remembers what went out.
class LossyLink : public Transport {
 public:
  explicit LossyLink(GstElement* rtp_src, GstElement* rtcp_src) : rtp_src_(rtp_src), rtcp_src_(rtcp_src), random_(5) {}

  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions&) override {
    const uint16_t seq = ReadBigEndian16(packet + 2);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Bytes bytes(packet, packet + length);
      auto original = originals_.find(seq);
      if (original == originals_.end()) {
        originals_.emplace(seq, bytes);
      } else {
        resends_.push_back(bytes);
      }
      if (random_.Rand(99) < 5) {
        ++dropped_;
        return true;
      }
    }
    PushTo(rtp_src_, packet, length);
    return true;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    ++reports_;
    PushTo(rtcp_src_, packet, length);
    return true;
  }

  std::mutex mutex_;
  std::map<uint16_t, Bytes> originals_;
  std::vector<Bytes> resends_;
  int dropped_ = 0;
  std::atomic<int> reports_{0};

 private:
  GstElement* const rtp_src_;
  GstElement* const rtcp_src_;
  Random random_;
};

class RtpNackLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_F(RtpNackLoopTest, EveryFrameArrivesThroughRtpbinRetransmissionRequests) {
  test::Watchdog watchdog(120s, "nack loop");
  std::vector<test::EncodedFrame> frames = test::EncodeFrames(
      "videotestsrc num-buffers=90 pattern=smpte horizontal-speed=3 "
      "! video/x-raw,width=640,height=360,framerate=30/1 "
      "! vp8enc deadline=1 keyframe-max-dist=90 target-bitrate=1500000 "
      "! appsink name=sink sync=false");
  ASSERT_EQ(frames.size(), 90u);

  GstElement* pipeline = test::Launch(
      "rtpbin name=rtpbin do-retransmission=true rtp-profile=avpf latency=400 "
      "appsrc name=rtpsrc is-live=true format=time do-timestamp=true "
      "caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,"
      "payload=100,rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true\" "
      "! rtpbin.recv_rtp_sink_0 "
      "appsrc name=rtcpsrc is-live=true format=time do-timestamp=true "
      "caps=application/x-rtcp ! rtpbin.recv_rtcp_sink_0 "
      "rtpbin. ! rtpvp8depay name=depay ! appsink name=frames sync=false "
      "rtpbin.send_rtcp_src_0 ! appsink name=rtcp sync=false async=false");
  ASSERT_NE(pipeline, nullptr);
  // Regular RTCP every 100 ms and room for feedback in between, so that a
  // NACK can come back well within the jitter buffer's latency.
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(pipeline), "rtpbin");
  GObject* session = nullptr;
  g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
  ASSERT_NE(session, nullptr);
  g_object_set(session, "rtcp-min-interval", guint64{100} * GST_MSECOND, "bandwidth", 2000000.0, nullptr);
  g_object_unref(session);
  gst_object_unref(rtpbin);
  GstElement* rtp_src = gst_bin_get_by_name(GST_BIN(pipeline), "rtpsrc");
  GstElement* rtcp_src = gst_bin_get_by_name(GST_BIN(pipeline), "rtcpsrc");
  GstElement* rtcp_sink = gst_bin_get_by_name(GST_BIN(pipeline), "rtcp");

  LossyLink link(rtp_src, rtcp_src);
  test::CountingIntraFrameObserver observer;
  std::unique_ptr<ProcessThread> process_thread = ProcessThread::Create("TaskRunner");
  RtpRtcp::Configuration config;
  config.clock = Clock::GetRealTimeClock();
  config.outgoing_transport = &link;
  config.intra_frame_callback = &observer;
  config.local_media_ssrc = kSsrc;
  std::unique_ptr<RtpRtcp> module = RtpRtcp::Create(config);
  module->SetSendingStatus(true);
  module->SetSendingMediaStatus(true);
  module->SetRTCPStatus(RtcpMode::kReducedSize);
  module->SetStorePacketsStatus(true, 600);
  module->RegisterRtpHeaderExtension(RtpExtension::kTransportSequenceNumberUri, kTransportSeqId);
  RTPSenderVideo::Config video_config;
  video_config.clock = config.clock;
  video_config.rtp_sender = module->RtpSender();
  RTPSenderVideo video(video_config);
  process_thread->Start();
  process_thread->RegisterModule(module.get(), RTC_FROM_HERE);

  // rtpbin's RTCP back into the module, as a subscriber's stream feeds it.
  std::atomic<bool> stop{false};
  std::atomic<int> rtcp_in{0};
  std::thread feedback([&] {
    while (!stop) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(rtcp_sink), 50 * GST_MSECOND);
      if (sample == nullptr) continue;
      Bytes bytes = test::BufferBytes(gst_sample_get_buffer(sample));
      gst_sample_unref(sample);
      ++rtcp_in;
      module->IncomingRtcpPacket(bytes.data(), bytes.size());
    }
  });

  // 30 frames a second in real time, as an encoder would deliver them.
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < frames.size(); ++i) {
    std::this_thread::sleep_until(start + i * 33333us);
    RTPVideoHeader header;
    header.frame_type = frames[i].key ? VideoFrameType::kVideoFrameKey : VideoFrameType::kVideoFrameDelta;
    header.codec = kVideoCodecVP8;
    const uint32_t ts = static_cast<uint32_t>(i * 3000);
    EXPECT_TRUE(video.SendVideo(kVp8Pt, kVideoCodecVP8, ts, ts, frames[i].data, nullptr, header,
                                module->ExpectedRetransmissionTimeMs()));
  }

  // Every frame leaves the depayloader, in order and unchanged.
  GstElement* frame_sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
  std::vector<Bytes> received;
  while (received.size() < frames.size()) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(frame_sink), 5 * GST_SECOND);
    if (sample == nullptr) break;
    received.push_back(test::BufferBytes(gst_sample_get_buffer(sample)));
    gst_sample_unref(sample);
  }
  {
    std::lock_guard<std::mutex> lock(link.mutex_);
    EXPECT_EQ(received.size(), frames.size())
        << "dropped " << link.dropped_ << ", resent " << link.resends_.size() << ", rtcp in " << rtcp_in.load();
  }
  for (size_t i = 0; i < std::min(received.size(), frames.size()); ++i) {
    EXPECT_EQ(received[i], frames[i].data) << "frame " << i;
  }

  // A key-unit request downstream of rtpbin leaves it as a PLI that the
  // module turns into a key-frame request.
  GstElement* depay = gst_bin_get_by_name(GST_BIN(pipeline), "depay");
  GstPad* depay_sink = gst_element_get_static_pad(depay, "sink");
  const int requests_before = observer.count();
  gst_pad_push_event(depay_sink,
                     gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, gst_structure_new("GstForceKeyUnit", "all-headers",
                                                                                       G_TYPE_BOOLEAN, TRUE, nullptr)));
  for (int i = 0; i < 100 && observer.count() == requests_before; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(observer.count(), requests_before);
  gst_object_unref(depay_sink);
  gst_object_unref(depay);

  stop = true;
  feedback.join();
  process_thread->DeRegisterModule(module.get());
  process_thread->Stop();

  std::lock_guard<std::mutex> lock(link.mutex_);
  EXPECT_GT(link.dropped_, 5);
  EXPECT_GE(link.resends_.size(), static_cast<size_t>(link.dropped_) / 2);
  EXPECT_GT(rtcp_in.load(), 0);
  EXPECT_GT(link.reports_.load(), 0);
  // Resends are the original bytes but for the transport-wide number.
  RtpHeaderExtensionMap map;
  map.Register<TransportSequenceNumber>(kTransportSeqId);
  for (const Bytes& resend : link.resends_) {
    const Bytes& original = link.originals_.at(ReadBigEndian16(&resend[2]));
    RtpPacket a(&map), b(&map);
    ASSERT_TRUE(a.Parse(resend.data(), resend.size()));
    ASSERT_TRUE(b.Parse(original.data(), original.size()));
    uint16_t tw_a = 0, tw_b = 0;
    ASSERT_TRUE(a.GetExtension<TransportSequenceNumber>(&tw_a));
    ASSERT_TRUE(b.GetExtension<TransportSequenceNumber>(&tw_b));
    EXPECT_NE(tw_a, tw_b);
    Bytes resend_without = resend, original_without = original;
    const size_t at = a.FindExtension(kRtpExtensionTransportSequenceNumber).data() - a.data();
    resend_without[at] = resend_without[at + 1] = original_without[at] = original_without[at + 1] = 0;
    EXPECT_EQ(resend_without, original_without);
  }

  gst_object_unref(frame_sink);
  gst_object_unref(rtcp_sink);
  gst_object_unref(rtcp_src);
  gst_object_unref(rtp_src);
  test::Stop(pipeline);
}

}  // namespace
}  // namespace webrtc
