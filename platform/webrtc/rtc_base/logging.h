// Engine logging: RTC_LOG(sev) << ... streams one message to stderr and to
// every registered rtc::LogSink whose threshold it reaches.
//
// A message below every threshold costs one atomic load: the stream
// expression is not evaluated. Safe from any thread, also during static
// initialisation and at process exit (the registry is never destroyed).
#ifndef PLATFORM_WEBRTC_RTC_BASE_LOGGING_H_
#define PLATFORM_WEBRTC_RTC_BASE_LOGGING_H_

#include <sstream>
#include <string>

namespace rtc {

enum LoggingSeverity {
  LS_VERBOSE,
  LS_INFO,
  LS_WARNING,
  LS_ERROR,
  LS_NONE,
};

// Receives formatted messages: "(file:line): text", no trailing newline.
// Called on the logging thread, with the registry lock held: a sink must not
// log, nor add or remove sinks, from inside OnLogMessage.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void OnLogMessage(const std::string& message, LoggingSeverity severity) {
    (void)severity;
    OnLogMessage(message);
  }
  virtual void OnLogMessage(const std::string& message) = 0;
};

class LogMessage {
 public:
  LogMessage(const char* file, int line, LoggingSeverity severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

  // True when a message of `severity` reaches stderr or any sink.
  static bool IsEnabled(LoggingSeverity severity);

  // Adds `sink` for messages at `min_severity` and above; the caller keeps
  // it alive until RemoveLogToStream returns.
  static void AddLogToStream(LogSink* sink, LoggingSeverity min_severity);
  static void RemoveLogToStream(LogSink* sink);
  // Threshold of the stderr output (LS_INFO by default, LS_NONE: off).
  static void LogToDebug(LoggingSeverity min_severity);

 private:
  const LoggingSeverity severity_;
  std::ostringstream stream_;
};

// Turns the streamed expression into void so that it fits the ?: below.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace rtc

#define RTC_LOG_FILE_LINE(sev, file, line) \
  !rtc::LogMessage::IsEnabled(sev) ? (void)0 : rtc::LogMessageVoidify() & rtc::LogMessage(file, line, sev).stream()

#define RTC_LOG(sev) RTC_LOG_FILE_LINE(rtc::sev, __FILE__, __LINE__)

#endif  // PLATFORM_WEBRTC_RTC_BASE_LOGGING_H_
