// test-labels: tsan
// PLI throttling: one at once, one deferred to the end of the 200 ms
// interval however many requests come meanwhile, none while the network is
// down; the RTCP forms of the two modes.
#include "video/key_frame_requester.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "api/task_queue/default_task_queue_factory.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "rtc_base/event.h"
#include "rtc_base/task_queue.h"
#include "test/watchdog.h"

namespace webrtc {
namespace {

// Drives a KeyFrameRequester on a real task queue but with a simulated clock, and judges it by the
// RTCP packets a recording transport collects. Sends happen on the queue while the test thread
// reads, so the packet list is guarded by a mutex and handed out as a copy, and an event announces
// each send. Tests first call Make, then Request.
class RecordingTransport : public Transport {
 public:
  bool SendRtp(const uint8_t*, size_t, const PacketOptions&) override { return false; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.emplace_back(packet, packet + length);
    sent_event_.Set();
    return true;
  }
  std::vector<std::vector<uint8_t>> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  rtc::Event sent_event_;

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> sent_;
};

class KeyFrameRequesterTest : public ::testing::Test {
 protected:
  void Make(RtcpMode mode) {
    requester_ = std::make_unique<KeyFrameRequester>(&clock_, queue_.Get(), &transport_, mode, 1, 0x1234);
    requester_->SetNetworkUp(true);
  }
  // Runs Request on the queue and waits for it.
  void Request() {
    // The task refers to this local, which stays valid because the function cannot return before
    // Set. A PLI sent directly by the request is therefore already recorded when the caller looks.
    rtc::Event done;
    queue_.PostTask([&] {
      requester_->Request();
      done.Set();
    });
    done.Wait(rtc::Event::kForever);
  }

  test::Watchdog watchdog_{std::chrono::seconds(30)};
  SimulatedClock clock_{5000000};
  RecordingTransport transport_;
  std::unique_ptr<KeyFrameRequester> requester_;  // outlives the queue's tasks
  std::unique_ptr<TaskQueueFactory> factory_ = CreateDefaultTaskQueueFactory();
  // Declared last and so destroyed first, while the requester, transport and clock that its tasks
  // use still exist.
  rtc::TaskQueue queue_{factory_->CreateTaskQueue("DecodingQueue", TaskQueueFactory::Priority::HIGH)};
};

TEST_F(KeyFrameRequesterTest, AtMostOnePliPer200Ms) {
  Make(RtcpMode::kReducedSize);
  Request();
  ASSERT_EQ(transport_.sent().size(), 1u);
  // The first PLI left the event set; without the reset, the wait below would return at once.
  transport_.sent_event_.Reset();

  // Inside the interval: deferred, and later requests join the deferred one.
  clock_.AdvanceTimeMilliseconds(50);
  Request();
  Request();
  EXPECT_EQ(transport_.sent().size(), 1u);
  // This wait passes in real time, while the simulated clock stays at 50 ms.
  ASSERT_TRUE(transport_.sent_event_.Wait(5000));
  EXPECT_EQ(transport_.sent().size(), 2u);

  clock_.AdvanceTimeMilliseconds(KeyFrameRequester::kMinIntervalMs);
  Request();
  ASSERT_EQ(transport_.sent().size(), 3u);

  for (const std::vector<uint8_t>& packet : transport_.sent()) {
    rtcp::CommonHeader header;
    rtcp::Pli pli;
    ASSERT_TRUE(header.Parse(packet.data(), packet.size()));
    // The PLI fills the whole packet: reduced-size mode puts no report before it.
    EXPECT_EQ(header.packet_size(), packet.size());
    ASSERT_TRUE(pli.Parse(header));
    EXPECT_EQ(pli.sender_ssrc(), 1u);
    EXPECT_EQ(pli.media_ssrc(), 0x1234u);
  }
}

TEST_F(KeyFrameRequesterTest, NothingWhileDownAndCompoundOpensWithAReport) {
  Make(RtcpMode::kCompound);
  requester_->SetNetworkUp(false);
  Request();
  EXPECT_TRUE(transport_.sent().empty());

  requester_->SetNetworkUp(true);
  // The clock has not moved since the dropped request, so an immediate PLI here shows that the
  // drop started no interval.
  Request();
  ASSERT_EQ(transport_.sent().size(), 1u);
  // A copy, since sent() returns a temporary and the parsed headers point into these bytes.
  const std::vector<uint8_t> packet = transport_.sent()[0];
  rtcp::CommonHeader report, feedback;
  ASSERT_TRUE(report.Parse(packet.data(), packet.size()));
  EXPECT_EQ(report.type(), 201);  // receiver report
  const size_t rest = packet.size() - report.packet_size();
  ASSERT_TRUE(feedback.Parse(report.NextPacket(), rest));
  rtcp::Pli pli;
  EXPECT_TRUE(pli.Parse(feedback));
  // Nothing follows the PLI.
  EXPECT_EQ(feedback.packet_size(), rest);
}

}  // namespace
}  // namespace webrtc
