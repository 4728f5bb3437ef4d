// Test helper: collects engine log messages while it lives.
#ifndef PLATFORM_WEBRTC_TEST_LOG_CAPTURE_H_
#define PLATFORM_WEBRTC_TEST_LOG_CAPTURE_H_

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "rtc_base/logging.h"

namespace webrtc {
namespace test {

// The logger holds a plain pointer to this object between constructor and destructor. Messages can
// come from whichever thread logs, so messages_ is touched only under mutex_.
class LogCapture : public rtc::LogSink {
 public:
  // Registers in the body, when mutex_ and messages_ are already built, because another thread may
  // log at once.
  explicit LogCapture(rtc::LoggingSeverity min_severity = rtc::LS_VERBOSE) {
    rtc::LogMessage::AddLogToStream(this, min_severity);
  }
  // Unregisters while the members still exist; they are destroyed only after this body.
  ~LogCapture() override { rtc::LogMessage::RemoveLogToStream(this); }

  void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({severity, message});
  }
  // A message without a severity is filed as LS_INFO, so Count() finds it only at that level.
  void OnLogMessage(const std::string& message) override { OnLogMessage(message, rtc::LS_INFO); }

  struct Entry {
    rtc::LoggingSeverity severity;
    std::string text;
  };
  // Returns a copy, which the caller can walk while other threads go on logging.
  std::vector<Entry> Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Number of messages at `severity` whose text contains `part`.
  size_t Count(const std::string& part, rtc::LoggingSeverity severity) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::count_if(messages_.begin(), messages_.end(), [&](const Entry& e) {
      return e.severity == severity && e.text.find(part) != std::string::npos;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> messages_;
};

}  // namespace test
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_TEST_LOG_CAPTURE_H_
