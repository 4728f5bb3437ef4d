/*
 * Collects a message in a LogMessage and delivers it from the destructor, once the whole streamed
 * statement has run. Delivery and threshold changes share one registry mutex. IsEnabled skips that
 * mutex and reads an atomic minimum, which each change to the sinks or the stderr threshold
 * recomputes.
 */
#include "rtc_base/logging.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace rtc {
namespace {

// Process-wide registry. Allocated on first use and never freed, so threads
// that log while the process exits never meet a destroyed registry.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<LogSink*, LoggingSeverity>> sinks;  // guarded by mutex
  LoggingSeverity debug_min = LS_INFO;                      // guarded by mutex
  // Lowest threshold over stderr and all sinks; read without the lock.
  std::atomic<int> min_enabled{LS_INFO};

  void UpdateMinLocked() {
    int lowest = debug_min;
    for (const auto& entry : sinks) lowest = std::min<int>(lowest, entry.second);
    // Relaxed order is enough because this value is just an early filter; the destructor compares
    // the real thresholds under the mutex. With debug_min at LS_ERROR and one sink at LS_INFO the
    // minimum is LS_INFO, so a warning is built, skipped for stderr and passed to the sink.
    min_enabled.store(lowest, std::memory_order_relaxed);
  }
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* SeverityName(LoggingSeverity severity) {
  switch (severity) {
    case LS_VERBOSE: return "VERBOSE";
    case LS_INFO: return "INFO";
    case LS_WARNING: return "WARNING";
    case LS_ERROR: return "ERROR";
    case LS_NONE: break;
  }
  return "NONE";
}

}  // namespace

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity) : severity_(severity) {
  stream_ << "(" << BaseName(file) << ":" << line << "): ";
}

LogMessage::~LogMessage() {
  // Taken before the lock, so other threads do not wait for this copy.
  const std::string message = stream_.str();
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (severity_ >= registry.debug_min && severity_ < LS_NONE)
    std::fprintf(stderr, "[webrtc %s] %s\n", SeverityName(severity_), message.c_str());
  for (const auto& entry : registry.sinks) {
    if (severity_ >= entry.second) entry.first->OnLogMessage(message, severity_);
  }
}

bool LogMessage::IsEnabled(LoggingSeverity severity) {
  return severity < LS_NONE && severity >= GetRegistry().min_enabled.load(std::memory_order_relaxed);
}

void LogMessage::AddLogToStream(LogSink* sink, LoggingSeverity min_severity) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Duplicates are not filtered: a sink added twice gets a message once per entry whose threshold
  // it reaches.
  registry.sinks.emplace_back(sink, min_severity);
  registry.UpdateMinLocked();
}

// Drops every entry of the sink. Delivery holds the same mutex, so this waits for a running
// OnLogMessage, and no call to the sink follows its return.
void LogMessage::RemoveLogToStream(LogSink* sink) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto& sinks = registry.sinks;
  sinks.erase(std::remove_if(sinks.begin(), sinks.end(), [sink](const auto& entry) { return entry.first == sink; }),
              sinks.end());
  registry.UpdateMinLocked();
}

void LogMessage::LogToDebug(LoggingSeverity min_severity) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.debug_min = min_severity;
  registry.UpdateMinLocked();
}

}  // namespace rtc
