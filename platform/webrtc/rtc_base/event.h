// rtc::Event: a waitable flag. Auto-reset by default (a successful Wait
// clears it); manual-reset events stay set until Reset(). Any thread may
// Set, Reset or Wait.
#ifndef PLATFORM_WEBRTC_RTC_BASE_EVENT_H_
#define PLATFORM_WEBRTC_RTC_BASE_EVENT_H_

#include <condition_variable>
#include <mutex>

namespace rtc {

class Event {
 public:
  static constexpr int kForever = -1;

  Event();
  Event(bool manual_reset, bool initially_signaled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();

  // Waits until the event is set or `give_up_after_ms` have passed
  // (kForever: no limit). When `warn_after_ms` (not kForever) pass first, a
  // warning is logged once and the wait goes on. Returns whether the event
  // was set.
  bool Wait(int give_up_after_ms, int warn_after_ms);
  bool Wait(int give_up_after_ms) { return Wait(give_up_after_ms, give_up_after_ms == kForever ? 3000 : kForever); }

 private:
  bool WaitUntilSetOrTimeout(std::unique_lock<std::mutex>& lock, int timeout_ms);

  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signaled_;  // guarded by mutex_
};

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_EVENT_H_
