// Test frame kit: a frame source that a test pushes frames and metadata
// through, a frame destination that records what it receives and sends
// feedback back, and one that only counts (for long runs, where recording
// would hold every frame). For native tests and, wrapped, for script tests
// and benchmarks.
//
// The first two record under a mutex, so deliveries may come on any thread
// while the test reads on its own; the wait operations block until enough
// has arrived. The counting one keeps atomic counters, read from any thread.
#ifndef QUIB_BASE_TESTKIT_FRAMEKIT_H_
#define QUIB_BASE_TESTKIT_FRAMEKIT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "quib_base/MediaFramePipeline.h"

namespace framekit {

// A frame as received: the record with its payload pointer cleared, and a
// copy of the payload bytes.
struct RecordedFrame {
  quib_base::Frame frame;
  std::vector<uint8_t> payload;
};

struct RecordedMetaData {
  quib_base::MetaDataType type;
  std::vector<uint8_t> payload;
};

// A copy of a feedback message; `rtcp` holds the packet of an RTCP_PACKET
// message (at most its 128 bytes).
struct RecordedFeedback {
  quib_base::FeedbackType type;
  quib_base::FeedbackCmd cmd;
  uint16_t kbps;  // SET_BITRATE only, else 0
  std::vector<uint8_t> rtcp;
};

// Copies of what arrives, in arrival order, taken out by the test.
template <typename Item>
class Recorder {
 public:
  void add(Item item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_items.push_back(std::move(item));
    }
    m_changed.notify_all();
  }
  std::vector<Item> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Item> items;
    items.swap(m_items);
    return items;
  }
  // Blocks until `count` items are waiting or `limit` passed; true if they are.
  bool waitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_items.size() >= count; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Item> m_items;  // guarded by m_mutex
};

class PushSource : public quib_base::FrameSource {
 public:
  // The destinations are cut off before the recorder goes.
  ~PushSource() override { detachDestinations(); }

  // Delivers on the calling thread to the destinations of the frame's class.
  void push(const quib_base::Frame& frame) { deliverFrame(frame); }
  void pushMetaData(const quib_base::MetaData& metaData) { deliverMetaData(metaData); }

  void onFeedback(const quib_base::FeedbackMsg& msg) override;

  Recorder<RecordedFeedback>& feedback() { return m_feedback; }

 private:
  Recorder<RecordedFeedback> m_feedback;
};

class RecordingDestination : public quib_base::FrameDestination {
 public:
  // Leaves its sources (a frame in progress ends first) before the recorders go.
  ~RecordingDestination() override { detachSources(); }

  void onFrame(const quib_base::Frame& frame) override;
  void onMetaData(const quib_base::MetaData& metaData) override;

  // To the audio or the video source, by msg.type, on the calling thread.
  void sendFeedback(const quib_base::FeedbackMsg& msg) { deliverFeedbackMsg(msg); }

  Recorder<RecordedFrame>& frames() { return m_frames; }
  Recorder<RecordedMetaData>& metaData() { return m_metaData; }

 private:
  Recorder<RecordedFrame> m_frames;
  Recorder<RecordedMetaData> m_metaData;
};

// Counts the frames it receives, by medium, and keeps nothing else.
class CountingDestination : public quib_base::FrameDestination {
 public:
  struct Counts {
    uint64_t frames;
    uint64_t bytes;
    uint64_t keyFrames;  // video only
  };

  void onFrame(const quib_base::Frame& frame) override;

  Counts audio() const { return m_audio.read(); }
  Counts video() const { return m_video.read(); }

 private:
  // Written by the delivering thread, read by any.
  struct Medium {
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> keyFrames{0};
    Counts read() const {
      return {frames.load(std::memory_order_relaxed), bytes.load(std::memory_order_relaxed),
              keyFrames.load(std::memory_order_relaxed)};
    }
  };

  Medium m_audio;
  Medium m_video;
};

}  // namespace framekit

#endif  // QUIB_BASE_TESTKIT_FRAMEKIT_H_
