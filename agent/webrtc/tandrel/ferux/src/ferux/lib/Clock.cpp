/*
 * Reads the steady clock, which wall-clock changes never move backwards.
 */
#include "lib/Clock.h"

namespace ferux {

time_point SteadyClock::now() { return std::chrono::steady_clock::now(); }

}  // namespace ferux
