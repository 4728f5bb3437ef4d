// Test helpers: a log4cxx appender that keeps each message as "LEVEL text",
// for tests that check what a class logs, and a capture of every logger at
// every level for tests that check what a whole run logs.
#ifndef FERUX_TEST_LOGCAPTURE_H_
#define FERUX_TEST_LOGCAPTURE_H_

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ferux {

// Appends may come from any thread; read `messages` directly only when no
// other thread logs, else through snapshot().
class CapturingAppender : public log4cxx::AppenderSkeleton {
 public:
  std::vector<std::string> messages;  // guarded by mutex_ while threads log
  void close() override {}
  bool requiresLayout() const override { return false; }
  std::vector<std::string> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages;
  }

 protected:
  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    std::string level;
    event->getLevel()->toString(level);
    std::lock_guard<std::mutex> lock(mutex_);
    messages.push_back(level + " " + event->getRenderedMessage());
  }

 private:
  mutable std::mutex mutex_;
};

// While it lives, every message of every logger at every level (TRACE
// included) is kept: the root logger gets the appender and the level ALL,
// restored afterwards. Loggers with a level of their own keep it.
class EveryLogCapture {
 public:
  EveryLogCapture() : root_(log4cxx::Logger::getRootLogger()), level_(root_->getLevel()) {
    root_->addAppender(appender_);
    root_->setLevel(log4cxx::Level::getAll());
  }
  ~EveryLogCapture() {
    root_->removeAppender(appender_);
    root_->setLevel(level_);
  }
  EveryLogCapture(const EveryLogCapture&) = delete;
  EveryLogCapture& operator=(const EveryLogCapture&) = delete;

  std::vector<std::string> messages() const { return appender_->snapshot(); }
  // The messages so far that contain `part`.
  std::vector<std::string> containing(const std::string& part) const {
    std::vector<std::string> found;
    for (const std::string& message : messages()) {
      if (message.find(part) != std::string::npos) found.push_back(message);
    }
    return found;
  }

 private:
  const log4cxx::LoggerPtr root_;
  const log4cxx::LevelPtr level_;
  const std::shared_ptr<CapturingAppender> appender_ = std::make_shared<CapturingAppender>();
};

}  // namespace ferux

#endif  // FERUX_TEST_LOGCAPTURE_H_
