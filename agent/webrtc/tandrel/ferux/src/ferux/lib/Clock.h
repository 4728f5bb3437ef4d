// Time sources: the steady (monotonic) clock that workers and statistics read,
// and a simulated clock that moves only when a test tells it to.
#ifndef FERUX_LIB_CLOCK_H_
#define FERUX_LIB_CLOCK_H_

#include <chrono>
#include <type_traits>

namespace ferux {

// Signed 64-bit nanoseconds, and points on the system's steady clock.
using duration = std::chrono::steady_clock::duration;
using time_point = std::chrono::steady_clock::time_point;
static_assert(std::is_same<duration, std::chrono::nanoseconds>::value, "the steady clock must count nanoseconds");

// The source of "now" for code that tests must drive. Held through shared
// pointers made from the concrete type, so the destructor is protected and
// non-virtual: a clock is never deleted through this base.
class Clock {
 public:
  virtual time_point now() = 0;

 protected:
  Clock() = default;
  ~Clock() = default;
};

// The system's monotonic clock.
class SteadyClock : public Clock {
 public:
  time_point now() override;
};

// A time that moves only through advanceTime. Starts at the clock's epoch.
// Not thread-safe: a simulated clock is driven from one thread.
class SimulatedClock : public Clock {
 public:
  time_point now() override { return now_; }
  void advanceTime(duration duration) { now_ += duration; }

 private:
  time_point now_{};
};

}  // namespace ferux

#endif  // FERUX_LIB_CLOCK_H_
