// Test helper: a log4cxx appender that keeps each message as "LEVEL text",
// for tests that check what a class logs.
#ifndef FERUX_TEST_LOGCAPTURE_H_
#define FERUX_TEST_LOGCAPTURE_H_

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <vector>

namespace ferux {

class CapturingAppender : public log4cxx::AppenderSkeleton {
 public:
  // Read directly only where every logging thread is done; else snapshot().
  std::vector<std::string> messages;
  void close() override {}
  bool requiresLayout() const override { return false; }

  // A copy, taken while other threads may still log.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(messages_mutex_);
    return messages;
  }

 protected:
  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    std::string level;
    event->getLevel()->toString(level);
    std::lock_guard<std::mutex> lock(messages_mutex_);
    messages.push_back(level + " " + event->getRenderedMessage());
  }

 private:
  std::mutex messages_mutex_;
};

}  // namespace ferux

#endif  // FERUX_TEST_LOGCAPTURE_H_
