#include "rtc_base/random.h"

#include "rtc_base/checks.h"

namespace webrtc {

Random::Random(uint64_t seed) : state_(seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}

uint64_t Random::NextOutput() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1Dull;
}

uint32_t Random::Rand(uint32_t t) {
  // Multiply-shift maps the upper 32 random bits onto [0, t] without the
  // modulo's bias toward small values for large t.
  const uint64_t range = static_cast<uint64_t>(t) + 1;
  return static_cast<uint32_t>(((NextOutput() >> 32) * range) >> 32);
}

uint32_t Random::Rand(uint32_t low, uint32_t high) {
  RTC_DCHECK_LE(low, high);
  return low + Rand(high - low);
}

}  // namespace webrtc
