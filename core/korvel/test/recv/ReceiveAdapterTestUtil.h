// Test helpers for the video receiver: a listener that records every frame,
// statistics record and RTCP packet with the calling thread's name, and
// counts calls made after the receiver was destroyed.
#ifndef KORVEL_TEST_RECV_RECEIVEADAPTERTESTUTIL_H_
#define KORVEL_TEST_RECV_RECEIVEADAPTERTESTUTIL_H_

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "korvel/Korvel.h"

namespace korvel {
namespace test {

using Bytes = std::vector<uint8_t>;

// Gives at most 15 characters on Linux, so expected names must be cut to that length. The zeroed
// buffer yields an empty string if the lookup fails.
inline std::string ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Owns a copy of the payload, so a test can inspect it after the callback has returned and the
// sender's buffer is gone.
struct ReceivedFrame {
  quib_base::FrameFormat format;
  Bytes bytes;
  uint32_t timeStamp;
  uint16_t width;
  uint16_t height;
  bool key;
  std::string thread;
};

struct ReceivedStats {
  AdapterStats stats;
  std::string thread;
};

// One mutex guards the three lists, because callbacks may arrive on other threads than the test's.
// The getters return copies, which stay stable while recording goes on.
class ReceiveRecorder : public AdapterFrameListener, public AdapterStatsListener, public AdapterDataListener {
 public:
  void onAdapterFrame(const quib_base::Frame& frame) override {
    checkAlive();
    // Built before the lock is taken, so copying a large payload does not hold up readers.
    // ThreadName must run inside the callback to name the delivering thread.
    ReceivedFrame received{frame.format,
                           Bytes(frame.payload, frame.payload + frame.length),
                           frame.timeStamp,
                           frame.additionalInfo.video.width,
                           frame.additionalInfo.video.height,
                           frame.additionalInfo.video.isKeyFrame,
                           ThreadName()};
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(std::move(received));
    changed_.notify_all();
  }
  void onAdapterStats(const AdapterStats& stats) override {
    checkAlive();
    std::lock_guard<std::mutex> lock(mutex_);
    // No notification here, since neither wait function looks at stats_; a wait for statistics
    // would need one.
    stats_.push_back({stats, ThreadName()});
  }
  void onAdapterData(char* data, int len) override {
    checkAlive();
    std::lock_guard<std::mutex> lock(mutex_);
    // Whatever arrives here is filed as RTCP, without a look at the packet type.
    rtcp_.emplace_back(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + len);
    changed_.notify_all();
  }

  std::vector<ReceivedFrame> frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  std::vector<ReceivedStats> stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
  }
  std::vector<Bytes> rtcp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtcp_;
  }
  // False on timeout.
  bool waitForFrames(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count covers everything since construction: with three frames recorded, waiting for two
    // returns true at once. To wait for a new frame, pass the current size plus one.
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
  }
  bool waitForRtcp(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return rtcp_.size() >= count; });
  }

  // Call once destoryVideoReceiver has returned: any later call counts.
  void markDestroyed() { destroyed_.store(true); }
  int lateCalls() const { return lateCalls_.load(); }

 private:
  void checkAlive() {
    // A late call is counted and still recorded. Both members are atomic because this runs before
    // the callbacks take the mutex.
    if (destroyed_.load()) ++lateCalls_;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedFrame> frames_;
  std::vector<ReceivedStats> stats_;
  std::vector<Bytes> rtcp_;
  std::atomic<bool> destroyed_{false};
  std::atomic<int> lateCalls_{0};
};

// A configuration whose listeners are all `recorder`.
inline Korvel::Config RecordingConfig(uint32_t ssrc, ReceiveRecorder* recorder) {
  // The config holds the recorder by pointer, so the recorder must outlive the receiver made from
  // it.
  Korvel::Config config;
  config.ssrc = ssrc;
  config.rtp_listener = recorder;
  config.stats_listener = recorder;
  config.frame_listener = recorder;
  return config;
}

}  // namespace test
}  // namespace korvel

#endif  // KORVEL_TEST_RECV_RECEIVEADAPTERTESTUTIL_H_
