// test-labels: tsan
#include "call/call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "api/rtc_event_log/rtc_event_log.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "system_wrappers/clock.h"
#include "test/thread_names.h"

namespace {

// Passes queue requests to the default factory and records their names.
class RecordingFactory : public webrtc::TaskQueueFactory {
 public:
  // The name is recorded before the request is passed on, so names() lists requests in the order
  // they took the lock, whatever the inner factory then does. The lock stays held while the queue
  // is created.
  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> CreateTaskQueue(absl::string_view name,
                                                                                   Priority priority) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.emplace_back(name);
    return inner_->CreateTaskQueue(name, priority);
  }
  std::vector<std::string> names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }

 private:
  std::unique_ptr<webrtc::TaskQueueFactory> inner_ = webrtc::CreateDefaultTaskQueueFactory();
  // Mutable, like names_, because CreateTaskQueue and names() are const but must lock, and the
  // former also appends.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> names_;
};

// Counts Start and Stop; destroyed by the call.
class FakeProcessThread : public webrtc::ProcessThread {
 public:
  // The counters are borrowed and must outlive the object, since the destructor still increments
  // one.
  explicit FakeProcessThread(std::atomic<int>* starts, std::atomic<int>* stops, std::atomic<int>* deaths)
      : starts_(starts), stops_(stops), deaths_(deaths) {}
  ~FakeProcessThread() override { ++*deaths_; }
  void Start() override { ++*starts_; }
  void Stop() override { ++*stops_; }
  void WakeUp(webrtc::Module*) override {}
  void PostTask(std::unique_ptr<webrtc::QueuedTask>) override {}
  void RegisterModule(webrtc::Module*, const rtc::Location&) override {}
  void DeRegisterModule(webrtc::Module*) override {}

 private:
  std::atomic<int>* starts_;
  std::atomic<int>* stops_;
  std::atomic<int>* deaths_;
};

TEST(CallTest, OwnsItsProcessThreadsAndItsSendControllerQueue) {
  RecordingFactory factory;
  webrtc::RtcEventLogNull event_log;
  webrtc::CallConfig config(&event_log);
  config.task_queue_factory = &factory;
  std::atomic<int> starts{0}, stops{0}, deaths{0};
  // Taken before the call exists, so threads already running under this name do not upset the
  // checks. A Linux thread name holds at most 15 characters, which cuts "rtp_send_controller" to
  // "rtp_send_contro".
  const size_t queues_before = webrtc::test::CountThreads("rtp_send_contro");

  // Both fakes share the same three counters, so one start, stop and death of each adds up to 2.
  std::unique_ptr<webrtc::Call> call(webrtc::Call::Create(
      config, webrtc::Clock::GetRealTimeClock(), std::make_unique<FakeProcessThread>(&starts, &stops, &deaths),
      std::make_unique<FakeProcessThread>(&starts, &stops, &deaths)));
  EXPECT_EQ(factory.names(), (std::vector<std::string>{"rtp_send_controller"}));
  EXPECT_EQ(webrtc::test::CountThreads("rtp_send_contro"), queues_before + 1);
  EXPECT_EQ(starts, 2);

  call->SignalChannelNetworkState(webrtc::MediaType::VIDEO, webrtc::kNetworkUp);
  // Twelve bytes are a fixed RTP header without payload. The test creates no receive stream, so
  // the packet parses but its SSRC is unknown; the empty buffer below cannot even hold a header.
  const uint8_t rtp[12] = {0x80, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 42};
  EXPECT_EQ(call->Receiver()->DeliverPacket(webrtc::MediaType::VIDEO, rtc::CopyOnWriteBuffer(rtp, sizeof(rtp)), 0),
            webrtc::PacketReceiver::DELIVERY_UNKNOWN_SSRC);
  EXPECT_EQ(call->Receiver()->DeliverPacket(webrtc::MediaType::VIDEO, rtc::CopyOnWriteBuffer(), 0),
            webrtc::PacketReceiver::DELIVERY_PACKET_ERROR);

  // The call is destroyed here and not at the end of the scope, so that the counts can be checked
  // afterwards. Its queue thread must have ended by the time reset() returns, or the last count
  // would be one too high.
  call.reset();
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(webrtc::test::CountThreads("rtp_send_contro"), queues_before);
}

}  // namespace
