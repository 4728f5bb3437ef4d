// rtc::CriticalSection: a recursive lock (the owning thread may enter again);
// rtc::CritScope holds it for a scope.
#ifndef PLATFORM_WEBRTC_RTC_BASE_CRITICAL_SECTION_H_
#define PLATFORM_WEBRTC_RTC_BASE_CRITICAL_SECTION_H_

#include <mutex>

namespace rtc {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() const { mutex_.lock(); }
  bool TryEnter() const { return mutex_.try_lock(); }
  void Leave() const { mutex_.unlock(); }

 private:
  mutable std::recursive_mutex mutex_;
};

class CritScope {
 public:
  explicit CritScope(const CriticalSection* cs) : cs_(cs) { cs_->Enter(); }
  ~CritScope() { cs_->Leave(); }
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  const CriticalSection* const cs_;
};

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_CRITICAL_SECTION_H_
