/*
 * Builds the event from one flag, one mutex and one condition variable: setters change the flag
 * under the mutex, and Wait sleeps on it in one stage, or in two with a warning between them.
 */
#include "rtc_base/event.h"

#include <chrono>

#include "rtc_base/logging.h"

namespace rtc {

Event::Event() : Event(false, false) {}

Event::Event(bool manual_reset, bool initially_signaled) : manual_reset_(manual_reset), signaled_(initially_signaled) {}

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = true;
  // Wakes all waiters even for auto-reset: the first to retake the mutex clears the flag, the rest
  // see false and sleep on.
  cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

bool Event::WaitUntilSetOrTimeout(std::unique_lock<std::mutex>& lock, int timeout_ms) {
  if (timeout_ms == kForever) {
    cv_.wait(lock, [this] { return signaled_; });
    return true;
  }
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return signaled_; });
}

bool Event::Wait(int give_up_after_ms, int warn_after_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Wait(5000, 3000) warns after 3000 ms, then waits 2000 more; Wait(1000, 3000) skips the
  // warning.
  const bool warn = warn_after_ms != kForever && (give_up_after_ms == kForever || warn_after_ms < give_up_after_ms);
  bool set;
  if (warn) {
    set = WaitUntilSetOrTimeout(lock, warn_after_ms);
    if (!set) {
      lock.unlock();
      RTC_LOG(LS_WARNING) << "Event::Wait still waiting after " << warn_after_ms << " ms";
      lock.lock();
      set = WaitUntilSetOrTimeout(lock, give_up_after_ms == kForever ? kForever : give_up_after_ms - warn_after_ms);
    }
  } else {
    set = WaitUntilSetOrTimeout(lock, give_up_after_ms);
  }
  if (set && !manual_reset_) signaled_ = false;
  return set;
}

}  // namespace rtc
