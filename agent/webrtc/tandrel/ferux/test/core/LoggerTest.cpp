/*
 * Runs the ELOG macros against a real log4cxx logger and checks what arrives. LoggedObject logs
 * through its static logger, the fixture's appender turns each event into plain strings, and the
 * tests compare these with the expected text, level and logger name. The logger outlives each
 * test, so the fixture prepares it before a test and detaches its appender afterwards.
 */
#include "logger.h"

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/spi/loggingevent.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Captured {
  std::string level;
  std::string logger;
  std::string message;
};

// Keeps every event it receives; the tests attach it to one logger.
class CapturingAppender : public log4cxx::AppenderSkeleton {
 public:
  std::vector<Captured> events;

  void close() override {}
  bool requiresLayout() const override { return false; }

 protected:
  // log4cxx calls this for each event the appender accepts. The level, name and text are copied
  // out, so the tests never need the event itself again.
  void append(const log4cxx::spi::LoggingEventPtr &event, log4cxx::helpers::Pool &) override {
    std::string level;
    event->getLevel()->toString(level);
    events.push_back({level, event->getLoggerName(), event->getRenderedMessage()});
  }
};

// An object with a log context, logging the way the connection core does.
class LoggedObject : public LogContext {
 public:
  DECLARE_LOGGER();

  explicit LoggedObject(std::string id) : id_(std::move(id)) {}

  std::string toLog() {
    // Counts the calls, which shows whether a macro evaluated its arguments or skipped them.
    ++to_log_calls;
    return "id: " + id_ + ", " + printLogContext();
  }

  // toLog() returns a std::string that goes to %s as it is, without c_str(); the macro has to
  // accept that.
  void started(int streams) { ELOG_DEBUG("%s message: started, streams: %d", toLog(), streams); }
  void everyLevel() {
    ELOG_TRACE("%s message: t", toLog());
    ELOG_DEBUG("%s message: d", toLog());
    ELOG_INFO("%s message: i", toLog());
    ELOG_WARN("%s message: w", toLog());
    ELOG_ERROR("%s message: e", toLog());
  }

  int to_log_calls = 0;

 private:
  std::string id_;
};

DEFINE_LOGGER(LoggedObject, "test.LoggedObject");

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoggedObject::logger->addAppender(appender_);
    // Without this the events would also travel up to the appenders of the parent loggers.
    LoggedObject::logger->setAdditivity(false);
    // Set again for each test, because one of them raises the threshold to WARN and TearDown does
    // not put it back.
    LoggedObject::logger->setLevel(log4cxx::Level::getTrace());
  }
  // The logger shares ownership of the appender, so without the removal an earlier test's appender
  // would stay attached and go on collecting.
  void TearDown() override { LoggedObject::logger->removeAppender(appender_); }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto &event : appender_->events) out.push_back(event.message);
    return out;
  }

  std::shared_ptr<CapturingAppender> appender_ = std::make_shared<CapturingAppender>();
};

// The log text ends in ", " and the format adds " message: ", so the line
// has two blanks before "message".
TEST_F(LoggerTest, MessageCarriesTheObjectsLogTextAndPairs) {
  LoggedObject object("c1");
  object.started(0);
  object.setLogContext({{"b", "2"}, {"a", "1"}});
  object.started(2);
  object.setLogContext({{"streamId", "s, x: y"}});  // replaces, and is written as given
  object.started(3);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "id: c1,  message: started, streams: 0",
                            "id: c1, a: 1, b: 2,  message: started, streams: 2",
                            "id: c1, streamId: s, x: y,  message: started, streams: 3",
                        }));
  ASSERT_EQ(appender_->events.size(), 3u);
  EXPECT_EQ(appender_->events[0].logger, "test.LoggedObject");
  EXPECT_EQ(appender_->events[0].level, "DEBUG");
}

TEST_F(LoggerTest, EachMacroLogsAtItsLevel) {
  LoggedObject object("c2");
  object.everyLevel();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto &event : appender_->events) got.emplace_back(event.level, event.message);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"TRACE", "id: c2,  message: t"},
                                                                   {"DEBUG", "id: c2,  message: d"},
                                                                   {"INFO", "id: c2,  message: i"},
                                                                   {"WARN", "id: c2,  message: w"},
                                                                   {"ERROR", "id: c2,  message: e"}}));
}

TEST_F(LoggerTest, DisabledLevelEvaluatesAndFormatsNothing) {
  LoggedObject::logger->setLevel(log4cxx::Level::getWarn());
  LoggedObject object("c3");
  object.everyLevel();
  // everyLevel() passes toLog() as an argument five times. With the threshold at WARN the three
  // lower macros must check the level before they touch their arguments, which leaves two calls.
  EXPECT_EQ(object.to_log_calls, 2);  // only for WARN and ERROR
  EXPECT_EQ(messages(), (std::vector<std::string>{"id: c3,  message: w", "id: c3,  message: e"}));

  int evaluated = 0;
  // The side effect makes evaluation visible: the counter stays 0 through the DEBUG and INFO lines
  // and becomes 1 at ERROR.
  auto count = [&evaluated] { return ++evaluated; };
  ELOG_DEBUG2(LoggedObject::logger, "message: %d", count());
  ELOG_INFO2(LoggedObject::logger, "message: %d", count());
  EXPECT_EQ(evaluated, 0);
  ELOG_ERROR2(LoggedObject::logger, "message: %d", count());
  EXPECT_EQ(evaluated, 1);
}

TEST_F(LoggerTest, PrintfRulesAndTheCutAt9999Characters) {
  // Longer than the limit on purpose: of 12000 characters the first 9999 arrive, with no mark
  // where the text was cut.
  const std::string longText(12000, 'x');
  ELOG_INFO2(LoggedObject::logger, "%s", longText);
  ELOG_INFO2(LoggedObject::logger, "message: 100%% of %u packets, %s", 7u, std::string("done"));
  // Even without arguments the text is treated as a format, so a literal percent sign must be
  // doubled here too.
  ELOG_INFO2(LoggedObject::logger, "message: no arguments, 50%%");
  const auto got = messages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::string(9999, 'x'));
  EXPECT_EQ(got[1], "message: 100% of 7 packets, done");
  EXPECT_EQ(got[2], "message: no arguments, 50%");
}

}  // namespace
