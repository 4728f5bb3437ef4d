// test-labels: tsan
#include "rtc_base/logging.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rtc_base/checks.h"
#include "test/log_capture.h"

namespace {

// Counts how often a streamed argument is evaluated. A plain int is enough, as only the test's own
// thread calls Counted().
int g_evaluations = 0;
int Counted() { return ++g_evaluations; }

TEST(LoggingTest, SinkGetsMessagesAtItsThresholdWithPosition) {
  // The sink's threshold drops the LS_INFO line, so two of the three messages arrive, in logging
  // order.
  webrtc::test::LogCapture capture(rtc::LS_WARNING);
  RTC_LOG(LS_INFO) << "below " << 1;
  RTC_LOG(LS_WARNING) << "warned " << 42;
  RTC_LOG(LS_ERROR) << "failed";
  auto messages = capture.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].severity, rtc::LS_WARNING);
  EXPECT_NE(messages[0].text.find("LoggingTest.cpp:"), std::string::npos);
  EXPECT_NE(messages[0].text.find("warned 42"), std::string::npos);
  EXPECT_EQ(messages[1].severity, rtc::LS_ERROR);
}

TEST(LoggingTest, DisabledMessageIsNotFormatted) {
  // With debug output off and no sink, nothing wants the message, and its streamed arguments must
  // not run at all. Arguments with side effects therefore cannot be relied on in log statements.
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  g_evaluations = 0;
  RTC_LOG(LS_VERBOSE) << Counted();
  EXPECT_EQ(g_evaluations, 0);
  {
    // The sink's own threshold enables LS_VERBOSE for this block only.
    webrtc::test::LogCapture capture(rtc::LS_VERBOSE);
    RTC_LOG(LS_VERBOSE) << Counted();
    EXPECT_EQ(g_evaluations, 1);
    EXPECT_EQ(capture.Messages().size(), 1u);
  }
  // The removed sink no longer lowers the threshold.
  RTC_LOG(LS_VERBOSE) << Counted();
  EXPECT_EQ(g_evaluations, 1);
  // The debug level is shared by the whole process, so it is set to LS_INFO again for the tests
  // that follow.
  rtc::LogMessage::LogToDebug(rtc::LS_INFO);
}

TEST(LoggingTest, ConcurrentLoggingReachesTheSinkWhole) {
  webrtc::test::LogCapture capture(rtc::LS_INFO);
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) RTC_LOG(LS_INFO) << "thread " << t << " line " << i;
    });
  for (auto& thread : threads) thread.join();
  rtc::LogMessage::LogToDebug(rtc::LS_INFO);
  EXPECT_EQ(capture.Count("thread 3 line 99", rtc::LS_INFO), 1u);
  EXPECT_EQ(capture.Messages().size(), 400u);
}

TEST(ChecksDeathTest, CheckAbortsWithConditionAndDetail) {
  int value = 3;
  // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test. The
  // second pattern escapes the parentheses because they are part of the message.
  EXPECT_DEATH(RTC_CHECK(value == 4) << "value was " << value, "Check failed: value == 4.*\n# value was 3");
  EXPECT_DEATH(RTC_CHECK_LT(value, 2), "Check failed: \\(value\\)<\\(2\\)");
  RTC_CHECK(value == 3) << "not reached";
  RTC_CHECK_EQ(value, 3);
}

}  // namespace
