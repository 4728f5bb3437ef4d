// Small source and destination classes for the pipeline tests, and a
// watchdog that fails a test which would otherwise hang.
#ifndef QUIB_BASE_TEST_PIPELINETESTSUPPORT_H_
#define QUIB_BASE_TEST_PIPELINETESTSUPPORT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quib_base/MediaFramePipeline.h"

namespace quib_base {
namespace test {

inline Frame makeFrame(FrameFormat format) {
  Frame frame{};
  frame.format = format;
  return frame;
}

inline Frame makeFrame(uint32_t format) { return makeFrame(static_cast<FrameFormat>(format)); }

// Records calls as text ("<name>.onFrame 900"), in call order, across objects.
class Journal {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> entries;
    entries.swap(m_entries);
    return entries;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_entries;
};

// A source whose protected delivery is public, and which journals feedback.
class TestSource : public FrameSource {
 public:
  TestSource(std::string name, Journal* journal) : m_name(std::move(name)), m_journal(journal) {}
  using FrameSource::deliverFrame;
  using FrameSource::deliverMetaData;

  void onFeedback(const FeedbackMsg& msg) override {
    if (m_journal) m_journal->add(m_name + ".onFeedback " + std::to_string(msg.type) + "/" + std::to_string(msg.cmd));
  }

 private:
  const std::string m_name;
  Journal* const m_journal;  // not owned
};

// A destination that journals every callback and can send feedback.
class TestDestination : public FrameDestination {
 public:
  TestDestination(std::string name, Journal* journal) : m_name(std::move(name)), m_journal(journal) {}
  using FrameDestination::deliverFeedbackMsg;

  void onFrame(const Frame& frame) override { m_journal->add(m_name + ".onFrame " + std::to_string(frame.format)); }
  void onMetaData(const MetaData& md) override {
    m_journal->add(m_name + ".onMetaData " + std::string(reinterpret_cast<const char*>(md.payload), md.length));
  }
  void onVideoSourceChanged() override { m_journal->add(m_name + ".onVideoSourceChanged"); }

 private:
  const std::string m_name;
  Journal* const m_journal;  // not owned
};

// Fails the process (with a message) when not destroyed within `limit`:
// a deadlocked test cannot be unwound, so it is ended instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit, const char* what)
      : m_thread([this, limit, what] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "watchdog: \"%s\" still running after %lld s (deadlock?)\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;  // last: starts after the fields it uses
};

// A one-shot gate that threads wait at until it is opened.
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
    }
    m_cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

// Polls `condition` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test
}  // namespace quib_base

#endif  // QUIB_BASE_TEST_PIPELINETESTSUPPORT_H_
