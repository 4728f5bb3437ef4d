// test-labels: tsan
// The sending module across its threads: frames on one thread, the
// receiver's RTCP on another, sender reports on a process thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/utility/include/process_thread.h"
#include "rtc_base/location.h"
#include "test/rtp_rtcp_send/send_test_util.h"
#include "test/watchdog.h"

namespace webrtc {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// Drives one sending module from several threads at once: frames, receiver feedback and report
// requests come from the test's threads, while a process thread runs the module's periodic work.
// ThreadedStream owns the module and what it points to, and ProbingTransport records the output
// under its own mutex. The first test calls back into the module from a second thread while
// SendRtcp is still on the stack, so a lock held there shows up as a timeout. The second lets all
// the work overlap and then checks the numbering of the recorded packets.
constexpr uint32_t kSsrc = 0x11223344;

Bytes Pli() {
  rtcp::Pli pli;
  pli.SetSenderSsrc(1);
  // Must equal the local_media_ssrc that ThreadedStream configures, since feedback names the
  // stream it is about.
  pli.SetMediaSsrc(kSsrc);
  return pli.Build();
}

Bytes Nack(std::vector<uint16_t> ids) {
  rtcp::Nack nack;
  nack.SetSenderSsrc(1);
  nack.SetMediaSsrc(kSsrc);
  nack.SetPacketIds(ids);
  return nack.Build();
}

RTPVideoHeader KeyFrameHeader() {
  RTPVideoHeader header;
  header.frame_type = VideoFrameType::kVideoFrameKey;
  header.codec = kVideoCodecVP8;
  return header;
}

// Records RTP; its SendRtcp may run a probe that must finish while the
// module is sending the report.
class ProbingTransport : public Transport {
 public:
  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp_.emplace_back(packet, packet + length);
    return true;
  }
  bool SendRtcp(const uint8_t*, size_t) override {
    ++reports_;
    std::function<void()> probe;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The swap empties probe_, so the probe runs for a single report; a second run would call
      // set_value twice on one promise, which throws. The lock ends with this block because the
      // probe's resend comes back through SendRtp, which takes mutex_ too.
      probe.swap(probe_);
    }
    if (probe) {
      // The probe runs on another thread: it blocks on any module lock this
      // thread holds now.
      auto done = std::async(std::launch::async, probe);
      // Stored before set_value, so the waiting test reads the final result. The future's
      // destructor also waits for the task, so the promise has to be set inside this block for a
      // blocked probe to be reported.
      probe_finished_ = done.wait_for(5s) == std::future_status::ready;
      report_probed_.set_value();
    }
    return true;
  }
  void SetProbe(std::function<void()> probe) {
    std::lock_guard<std::mutex> lock(mutex_);
    probe_ = std::move(probe);
  }
  // Returns a copy, so callers can index it while other threads keep sending.
  std::vector<Bytes> rtp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_;
  }

  std::atomic<int> reports_{0};
  std::atomic<bool> probe_finished_{false};
  std::promise<void> report_probed_;

 private:
  std::mutex mutex_;
  std::vector<Bytes> rtp_;
  std::function<void()> probe_;
};

struct ThreadedStream {
  ThreadedStream() : process_thread(ProcessThread::Create("TaskRunner")) {
    RtpRtcp::Configuration config;
    config.clock = Clock::GetRealTimeClock();
    config.outgoing_transport = &transport;
    config.intra_frame_callback = &observer;
    config.local_media_ssrc = kSsrc;
    module = RtpRtcp::Create(config);
    module->SetSendingStatus(true);
    module->SetSendingMediaStatus(true);
    module->SetRTCPStatus(RtcpMode::kReducedSize);
    // A NACK can be answered only from stored packets, and the first test counts the resend.
    module->SetStorePacketsStatus(true, 600);
    module->RegisterRtpHeaderExtension(RtpExtension::kTransportSequenceNumberUri, 5);
    RTPSenderVideo::Config video_config;
    video_config.clock = config.clock;
    video_config.rtp_sender = module->RtpSender();
    video = std::make_unique<RTPSenderVideo>(video_config);
    // Started after the module is configured, so the process thread doesn't see it half set up.
    process_thread->Start();
    process_thread->RegisterModule(module.get(), RTC_FROM_HERE);
  }
  ~ThreadedStream() {
    // The process thread holds a raw pointer to the module, so it must let go before the members
    // are destroyed.
    process_thread->DeRegisterModule(module.get());
    process_thread->Stop();
  }
  void SendFrame(uint32_t timestamp, size_t size) {
    Bytes frame(size, static_cast<uint8_t>(timestamp));
    video->SendVideo(100, kVideoCodecVP8, timestamp, timestamp, frame, nullptr, KeyFrameHeader(),
                     module->ExpectedRetransmissionTimeMs());
  }

  // Members are destroyed in reverse order: the video sender goes before the module it sends
  // through, and the module before the observer and transport it points to.
  ProbingTransport transport;
  test::CountingIntraFrameObserver observer;
  std::unique_ptr<RtpRtcp> module;
  std::unique_ptr<RTPSenderVideo> video;
  std::unique_ptr<ProcessThread> process_thread;
};

TEST(RtpRtcpThreadingTest, NoModuleLockIsHeldWhileAReportIsSent) {
  test::Watchdog watchdog(30s, "report probe");
  ThreadedStream stream;
  stream.SendFrame(0, 500);
  // Bytes 2 and 3 of an RTP header are the sequence number, which the probe's NACK asks for again.
  const uint16_t seq = ReadBigEndian16(&stream.transport.rtp()[0][2]);
  RtpRtcp* module = stream.module.get();
  stream.transport.SetProbe([module, seq] {
    const Bytes pli = Pli();
    module->IncomingRtcpPacket(pli.data(), pli.size());
    const Bytes nack = Nack({seq});
    module->IncomingRtcpPacket(nack.data(), nack.size());
    module->OnSendingRtpFrame(0, 0, 100, true);
    module->SetRTCPStatus(RtcpMode::kReducedSize);
    module->TimeUntilNextProcess();
  });
  // A forced report wakes the process thread.
  stream.module->OnSendingRtpFrame(0, 0, 100, true);
  stream.transport.report_probed_.get_future().wait();
  EXPECT_TRUE(stream.transport.probe_finished_);
  EXPECT_EQ(stream.observer.count(), 1);
  EXPECT_EQ(stream.transport.rtp().size(), 2u);  // The frame and its resend.
}

TEST(RtpRtcpThreadingTest, FramesFeedbackAndReportsRunTogether) {
  test::Watchdog watchdog(60s, "concurrent send");
  ThreadedStream stream;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> newest_seq{0};
  std::thread frames([&] {
    for (uint32_t f = 0; f < 300; ++f) {
      // Sizes cycle from 1000 to 6400 bytes: f % 7 == 6 gives 1000 + 5400.
      stream.SendFrame(f * 3000, 1000 + (f % 7) * 900);
      // The last recorded packet may be a resend, so this is just roughly the newest number, which
      // is enough to aim the NACKs.
      newest_seq = ReadBigEndian16(&stream.transport.rtp().back()[2]);
      if (f % 50 == 0) stream.module->OnSendingRtpFrame(f * 3000, 0, 100, true);
      std::this_thread::sleep_for(2ms);
    }
    done = true;
  });
  std::thread feedback([&] {
    while (!done) {
      const uint16_t newest = static_cast<uint16_t>(newest_seq.load());
      // The subtraction is done in int and the casts wrap it back: newest 1 asks for 65534 and 0.
      const Bytes nack = Nack({static_cast<uint16_t>(newest - 3), static_cast<uint16_t>(newest - 1)});
      stream.module->IncomingRtcpPacket(nack.data(), nack.size());
      const Bytes pli = Pli();
      stream.module->IncomingRtcpPacket(pli.data(), pli.size());
      stream.module->ExpectedRetransmissionTimeMs();
      std::this_thread::sleep_for(1ms);
    }
  });
  frames.join();
  feedback.join();
  EXPECT_GT(stream.observer.count(), 0);
  EXPECT_GT(stream.transport.reports_.load(), 0);
  // Numbering and hand-over share one lock: in the transport's order the
  // transport-wide numbers run without a gap, resends included.
  RtpHeaderExtensionMap map;
  map.Register<TransportSequenceNumber>(5);
  RtpPacket packet(&map);
  uint16_t previous = 0;
  // One snapshot is checked, as the process thread is still running.
  const std::vector<Bytes> rtp = stream.transport.rtp();
  for (size_t i = 0; i < rtp.size(); ++i) {
    ASSERT_TRUE(packet.Parse(rtp[i].data(), rtp[i].size()));
    uint16_t tw = 0;
    ASSERT_TRUE(packet.GetExtension<TransportSequenceNumber>(&tw));
    if (i > 0) {
      ASSERT_EQ(tw, static_cast<uint16_t>(previous + 1)) << i;
    }
    previous = tw;
  }
}

}  // namespace
}  // namespace webrtc
