// Conversions of clock values to the millisecond numbers that statistics and
// logs carry.
#ifndef FERUX_LIB_CLOCKUTILS_H_
#define FERUX_LIB_CLOCKUTILS_H_

#include <chrono>
#include <cstdint>

#include "lib/Clock.h"

namespace ferux {

class ClockUtils {
 public:
  // Whole milliseconds, truncated toward zero.
  static inline int64_t durationToMs(ferux::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  }

  // Milliseconds since the clock's epoch: the nanosecond count divided by
  // 1 000 000, the rest dropped.
  static inline uint64_t timePointToMs(ferux::time_point time_point) {
    return static_cast<uint64_t>(time_point.time_since_epoch().count()) / 1000000u;
  }
};

}  // namespace ferux

#endif  // FERUX_LIB_CLOCKUTILS_H_
