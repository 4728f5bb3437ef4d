// Logging for the connection core: one named log4cxx logger per class, the
// log context base that prefixes every message about a connection, transport,
// ICE connection or stream, and printf-style templates that format into a
// fixed stack buffer only when the level is enabled.
//
// The add-on configures nothing in log4cxx: appenders, layout and levels
// belong to the host process.
#ifndef FERUX_LOGGER_H_
#define FERUX_LOGGER_H_

#include <log4cxx/logger.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>

// In a class: its class logger. In the class's source unit:
// DEFINE_LOGGER(ns::Class, "Name") creates it during static initialisation.
#define DECLARE_LOGGER() static log4cxx::LoggerPtr logger
#define DEFINE_LOGGER(klass, name) log4cxx::LoggerPtr klass::logger = detail::makeClassLogger(name)

namespace detail {

// log4cxx makes its level objects on first use, without a lock; making them
// here, while the add-on loads and before any second thread exists, keeps
// two threads from racing on the first message of a level.
inline log4cxx::LoggerPtr makeClassLogger(const char* name) {
  log4cxx::Level::getTrace();
  log4cxx::Level::getDebug();
  log4cxx::Level::getInfo();
  log4cxx::Level::getWarn();
  log4cxx::Level::getError();
  return log4cxx::Logger::getLogger(name);
}

// Scalars and character pointers pass unchanged; a string object passes as
// its character data, so a call may hand toLog() straight to "%s".
template <typename T>
inline const T& LogElementForwarder(const T& t) {
  return t;
}
inline const char* LogElementForwarder(const std::string& s) { return s.c_str(); }

// A module may build with another size (-DFERUX_LOG_BUFFER_SIZE=n).
#ifndef FERUX_LOG_BUFFER_SIZE
#define FERUX_LOG_BUFFER_SIZE 10000
#endif
constexpr std::size_t kLogBufferSize = FERUX_LOG_BUFFER_SIZE;

}  // namespace detail

// Format `format` with printf rules into a stack buffer of kLogBufferSize
// bytes (10000 by default; longer text is cut) and log it at the template's level if enabled.
#define FERUX_LOG_TEMPLATE(NAME, LEVEL)                                                          \
  template <typename... Args>                                                                    \
  void NAME(const log4cxx::LoggerPtr& logger, const char* format, const Args&... args) {         \
    char buffer[detail::kLogBufferSize];                                                         \
    buffer[0] = '\0'; /* stays a valid text if formatting fails */                               \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wformat-security\"")       \
        _Pragma("GCC diagnostic ignored \"-Wformat-nonliteral\"")                                \
            std::snprintf(buffer, sizeof(buffer), format, detail::LogElementForwarder(args)...); \
    _Pragma("GCC diagnostic pop") if (logger->isEnabledFor(log4cxx::Level::get##LEVEL())) {      \
      logger->forcedLog(log4cxx::Level::get##LEVEL(), buffer, LOG4CXX_LOCATION);                 \
    }                                                                                            \
  }

FERUX_LOG_TEMPLATE(ELOG_TRACET, Trace)
FERUX_LOG_TEMPLATE(ELOG_DEBUGT, Debug)
FERUX_LOG_TEMPLATE(ELOG_INFOT, Info)
FERUX_LOG_TEMPLATE(ELOG_WARNT, Warn)
FERUX_LOG_TEMPLATE(ELOG_ERRORT, Error)

#undef FERUX_LOG_TEMPLATE

// Level-checking forms: the arguments are evaluated (and toLog() called) only
// when the level is enabled. The plain forms use the class's `logger`; the
// forms ending in 2 take the logger explicitly.
#define FERUX_LOG_IF(logger, enabled, form, fmt, ...)          \
  do {                                                         \
    if ((logger)->enabled()) form(logger, fmt, ##__VA_ARGS__); \
  } while (0)
#define ELOG_TRACE2(logger, fmt, ...) FERUX_LOG_IF(logger, isTraceEnabled, ELOG_TRACET, fmt, ##__VA_ARGS__)
#define ELOG_DEBUG2(logger, fmt, ...) FERUX_LOG_IF(logger, isDebugEnabled, ELOG_DEBUGT, fmt, ##__VA_ARGS__)
#define ELOG_INFO2(logger, fmt, ...) FERUX_LOG_IF(logger, isInfoEnabled, ELOG_INFOT, fmt, ##__VA_ARGS__)
#define ELOG_WARN2(logger, fmt, ...) FERUX_LOG_IF(logger, isWarnEnabled, ELOG_WARNT, fmt, ##__VA_ARGS__)
#define ELOG_ERROR2(logger, fmt, ...) FERUX_LOG_IF(logger, isErrorEnabled, ELOG_ERRORT, fmt, ##__VA_ARGS__)

#define ELOG_TRACE(fmt, ...) ELOG_TRACE2(logger, fmt, ##__VA_ARGS__)
#define ELOG_DEBUG(fmt, ...) ELOG_DEBUG2(logger, fmt, ##__VA_ARGS__)
#define ELOG_INFO(fmt, ...) ELOG_INFO2(logger, fmt, ##__VA_ARGS__)
#define ELOG_WARN(fmt, ...) ELOG_WARN2(logger, fmt, ##__VA_ARGS__)
#define ELOG_ERROR(fmt, ...) ELOG_ERROR2(logger, fmt, ##__VA_ARGS__)

// The log context of an object that belongs to one connection or stream: its
// pairs, written "key: value, " in ascending key order in front of every
// message about it. Any thread: the pairs may change on the object's worker
// while other threads (the script thread, frame threads) log about it, so
// the text is read and replaced under a mutex, and read as a copy.
class LogContext {
 public:
  LogContext() = default;
  virtual ~LogContext() = default;

  // Replaces all pairs (no merge) and rebuilds the context text.
  void setLogContext(const std::map<std::string, std::string>& context) {
    std::string text;
    for (const auto& pair : context) {
      text += pair.first;
      text += ": ";
      text += pair.second;
      text += ", ";
    }
    std::lock_guard<std::mutex> lock(context_mutex_);
    context_ = context;
    context_log_.swap(text);
  }

  void copyLogContextFrom(const LogContext& other) { setLogContext(other.logContextPairs()); }

  std::string printLogContext() const {
    std::lock_guard<std::mutex> lock(context_mutex_);
    return context_log_;
  }

 private:
  std::map<std::string, std::string> logContextPairs() const {
    std::lock_guard<std::mutex> lock(context_mutex_);
    return context_;
  }

  mutable std::mutex context_mutex_;  // guards the two below
  std::string context_log_;
  std::map<std::string, std::string> context_;
};

// Hard stop for broken invariants that must survive NDEBUG: logs the text on
// stderr and aborts.
#define FERUX_CHECK(cond, text)                                                               \
  do {                                                                                        \
    if (!(cond)) {                                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s: %s\n", __FILE__, __LINE__, #cond, text); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

#endif  // FERUX_LOGGER_H_
