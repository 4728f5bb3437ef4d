// Test doubles for the edges of the frame objects: a media stream that a
// constructor binds to (publisher side) or a packetizer binds to (subscriber
// side), a recording feedback sink, and a way to line a test up with the
// shared one-second job timer.
#ifndef QUIB_BASE_TEST_FRAMES_FRAMEOBJECTSTESTSUPPORT_H_
#define QUIB_BASE_TEST_FRAMES_FRAMEOBJECTSTESTSUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "StreamDouble.h"
#include "common/JobTimer.h"
#include "quib_base/VideoFrameConstructor.h"

namespace frames_test {

// The fields of an RTP packet that the tests look at. `ok` is false for
// anything shorter than its header claims.
struct RtpView {
  bool ok = false;
  uint8_t payloadType = 0;
  uint32_t ssrc = 0;
  std::map<int, Bytes> extensions;  // header extensions by id
  size_t payloadOffset = 0;
};

inline uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

inline RtpView parseRtp(const Bytes& b) {
  RtpView view;
  if (b.size() < 12) return view;
  view.payloadType = b[1] & 0x7F;
  view.ssrc = get32(b, 8);
  size_t at = 12 + 4 * (b[0] & 0x0F);
  if (b[0] & 0x10) {
    if (b.size() < at + 4) return view;
    const size_t end = at + 4 + 4 * (size_t{b[at + 2]} << 8 | b[at + 3]);
    if (b.size() < end) return view;
    // RFC 8285: one-byte (0xBEDE) or two-byte (0x100x) elements.
    const bool oneByte = b[at] == 0xBE && b[at + 1] == 0xDE;
    const bool twoByte = b[at] == 0x10 && (b[at + 1] & 0xF0) == 0;
    for (at += 4; (oneByte || twoByte) && at < end;) {
      if (b[at] == 0) {  // padding
        ++at;
        continue;
      }
      int id;
      size_t length;
      size_t header;
      if (oneByte) {
        id = b[at] >> 4;
        length = (b[at] & 0x0F) + 1u;
        header = 1;
      } else {
        if (at + 2 > end) break;
        id = b[at];
        length = b[at + 1];
        header = 2;
      }
      if (id == 15 && oneByte) break;
      if (at + header + length > end) break;
      view.extensions[id] = Bytes(b.begin() + at + header, b.begin() + at + header + length);
      at += header + length;
    }
    at = end;
  }
  view.payloadOffset = at;
  view.ok = at <= b.size();
  return view;
}

// A publisher stream's feedback sink: records the RTCP it is given.
class FeedbackRecorder : public ferux::FeedbackSink {
 public:
  PacketLog& received() { return m_received; }

 private:
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override {
    m_received.add(*packet);
    return packet->length;
  }
  PacketLog m_received;
};

// Records the video-information texts of a constructor, from any thread.
class InfoTexts : public quib_base::VideoInfoListener {
 public:
  void onVideoInfo(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(text);
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_texts;  // guarded by m_mutex
};

// Lines a test up with the shared one-second timer: returns just after a
// tick has finished, so nearly a whole period lies ahead.
class TickWaiter : public JobTimerListener {
 public:
  TickWaiter() : m_timer(SharedJobTimer::GetSharedFrequencyTimer(1)) {}

  void waitForTickEnd() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ticked = false;
    }
    m_timer->addListener(this);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [&] { return m_ticked; });
    }
    // Returns once the whole tick (every listener) has run.
    m_timer->removeListener(this);
  }

  void onTimeout() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ticked = true;
    }
    m_changed.notify_all();
  }

 private:
  const std::shared_ptr<SharedJobTimer> m_timer;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ticked = false;  // guarded by m_mutex
};

}  // namespace frames_test

#endif  // QUIB_BASE_TEST_FRAMES_FRAMEOBJECTSTESTSUPPORT_H_
