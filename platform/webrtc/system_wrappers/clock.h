// webrtc::Clock: the time source of engine objects. Logic takes a Clock* so
// tests can drive it with a SimulatedClock.
#ifndef PLATFORM_WEBRTC_SYSTEM_WRAPPERS_CLOCK_H_
#define PLATFORM_WEBRTC_SYSTEM_WRAPPERS_CLOCK_H_

#include <atomic>
#include <cstdint>

namespace webrtc {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time.
  virtual int64_t TimeInMicroseconds() const = 0;
  int64_t TimeInMilliseconds() const { return TimeInMicroseconds() / 1000; }
  // Wall-clock time in microseconds since 1970-01-01 UTC.
  virtual int64_t WallTimeInMicroseconds() const = 0;

  // The process-wide real-time clock (monotonic: rtc::TimeMicros; wall:
  // rtc::TimeUTCMicros). Never freed.
  static Clock* GetRealTimeClock();
};

// A clock that moves only when told to; safe to read from any thread.
class SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(int64_t initial_time_us) : time_us_(initial_time_us) {}
  int64_t TimeInMicroseconds() const override { return time_us_.load(); }
  // The wall clock of a simulated clock starts at the Unix epoch.
  int64_t WallTimeInMicroseconds() const override { return time_us_.load(); }
  void AdvanceTimeMilliseconds(int64_t ms) { time_us_ += ms * 1000; }
  void AdvanceTimeMicroseconds(int64_t us) { time_us_ += us; }

 private:
  std::atomic<int64_t> time_us_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_SYSTEM_WRAPPERS_CLOCK_H_
