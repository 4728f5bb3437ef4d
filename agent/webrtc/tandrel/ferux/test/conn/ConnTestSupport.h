// Helpers of the connection tests: thread pools, a connection event
// recorder, a feedback sink that records what reaches it, and the codecs and
// ICE settings (127.0.0.1 only) the connections are made with.
#ifndef FERUX_TEST_CONN_CONNTESTSUPPORT_H_
#define FERUX_TEST_CONN_CONNTESTSUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaStream.h"
#include "WebRtcConnection.h"
#include "dtls/DtlsSocketContext.h"
#include "thread/IOThreadPool.h"
#include "thread/Scheduler.h"

namespace ferux_test {

using namespace std::chrono_literals;

struct Event {
  ferux::WebRTCEvent code;
  std::string message;
  std::string stream_id;
};

// Queues every event, as the script object does.
class EventRecorder : public ferux::WebRtcConnectionEventListener {
 public:
  void notifyEvent(ferux::WebRTCEvent event, const std::string& message, const std::string& stream_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({event, message, stream_id});
    cv_.notify_all();
  }

  // The first event with `code` at or after position `from`, waiting up to
  // `limit`; null on time-out.
  std::unique_ptr<Event> waitFor(ferux::WebRTCEvent code, std::chrono::milliseconds limit = 20s, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::unique_ptr<Event> found;
    cv_.wait_for(lock, limit, [&] {
      for (size_t i = from; i < events_.size(); ++i) {
        if (events_[i].code == code) {
          found = std::make_unique<Event>(events_[i]);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Waits up to `limit` until `n` events with `code` have come.
  bool waitCount(ferux::WebRTCEvent code, size_t n, std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      return static_cast<size_t>(
                 std::count_if(events_.begin(), events_.end(), [code](const Event& e) { return e.code == code; })) >= n;
    });
  }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // The codes, leaving out trickled candidates.
  std::vector<int> codes(bool with_candidates = false) {
    std::vector<int> out;
    for (const Event& e : events()) {
      if (with_candidates || e.code != ferux::CONN_CANDIDATE) out.push_back(e.code);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Records the feedback a stream hands its feedback sink.
class FeedbackRecorder : public ferux::FeedbackSink {
 public:
  std::vector<std::vector<unsigned char>> packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.emplace_back(packet->data, packet->data + packet->length);
    return packet->length;
  }

  std::mutex mutex_;
  std::vector<std::vector<unsigned char>> packets_;
};

inline std::vector<ferux::RtpMap> testCodecs() {
  ferux::RtpMap vp8;
  vp8.payload_type = 96;
  vp8.encoding_name = "VP8";
  vp8.clock_rate = 90000;
  vp8.media_type = ferux::VIDEO_TYPE;
  vp8.feedback_types = {"nack", "nack pli", "ccm fir", "goog-remb"};
  ferux::RtpMap opus;
  opus.payload_type = 111;
  opus.encoding_name = "opus";
  opus.clock_rate = 48000;
  opus.channels = 2;
  opus.media_type = ferux::AUDIO_TYPE;
  return {vp8, opus};
}

inline std::vector<ferux::ExtMap> testExtensions() { return {ferux::ExtMap(1, "urn:ietf:params:rtp-hdrext:sdes:mid")}; }

inline ferux::IceConfig loopbackIce(bool trickle) {
  ferux::IceConfig config;
  config.ip_addresses = {"127.0.0.1"};
  config.should_trickle = trickle;
  return config;
}

// Two workers and two IO workers for the connections of a test binary,
// started at construction; like a ThreadPool, it stops the scheduler without
// waiting for the streams' periodic statistics ticks.
class Pools {
 public:
  Pools() : scheduler_(std::make_shared<Scheduler>(2)), io_pool_(2) {
    dtls::DtlsSocketContext::Init();
    for (int i = 0; i < 2; ++i) {
      workers_.push_back(std::make_shared<ferux::Worker>(scheduler_, std::make_shared<ferux::SteadyClock>()));
      workers_.back()->start();
    }
    io_pool_.start();
  }
  ~Pools() {
    for (const auto& worker : workers_) worker->close();
    scheduler_->stop(false);
    io_pool_.close();
  }

  std::shared_ptr<ferux::WebRtcConnection> connection(const std::string& id, bool trickle,
                                                      ferux::WebRtcConnectionEventListener* listener) {
    return connection(id, trickle, listener, testCodecs(), testExtensions());
  }
  std::shared_ptr<ferux::WebRtcConnection> connection(const std::string& id, bool trickle,
                                                      ferux::WebRtcConnectionEventListener* listener,
                                                      std::vector<ferux::RtpMap> codecs,
                                                      std::vector<ferux::ExtMap> extensions) {
    return std::make_shared<ferux::WebRtcConnection>(worker(), io_pool_.getLessUsedIOWorker(), id, loopbackIce(trickle),
                                                     std::move(codecs), std::move(extensions), listener);
  }

  // The worker with the fewest owners, as the pools choose.
  std::shared_ptr<ferux::Worker> worker() {
    return *std::min_element(workers_.begin(), workers_.end(),
                             [](const auto& a, const auto& b) { return a.use_count() < b.use_count(); });
  }

 private:
  std::shared_ptr<Scheduler> scheduler_;
  std::vector<std::shared_ptr<ferux::Worker>> workers_;
  ferux::IOThreadPool io_pool_;
};

// One set of pools for a whole test binary, which registers it with
// ::testing::AddGlobalTestEnvironment.
class SharedPools : public ::testing::Environment {
 public:
  static Pools& pools() { return *pools_; }
  void SetUp() override { pools_ = new Pools(); }
  void TearDown() override {
    delete pools_;
    pools_ = nullptr;
  }

 private:
  static inline Pools* pools_ = nullptr;
};

// Runs f on the worker and waits for it.
template <typename F>
auto onWorker(const std::shared_ptr<ferux::Worker>& worker, F f) -> decltype(f()) {
  auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
  auto result = task->get_future();
  worker->task([task] { (*task)(); });
  return result.get();
}

}  // namespace ferux_test

#endif  // FERUX_TEST_CONN_CONNTESTSUPPORT_H_
