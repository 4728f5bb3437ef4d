// webrtc::Random: a fast, seeded pseudo-random source (xorshift64*), not for
// cryptographic use. One instance is not thread-safe: guard it or keep it on
// one thread.
#ifndef PLATFORM_WEBRTC_RTC_BASE_RANDOM_H_
#define PLATFORM_WEBRTC_RTC_BASE_RANDOM_H_

#include <cstdint>
#include <limits>
#include <type_traits>

namespace webrtc {

class Random {
 public:
  // Equal seeds give equal sequences. Seed 0 is replaced by a fixed
  // non-zero value (the generator's state must not be 0).
  explicit Random(uint64_t seed);
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;

  // Uniform over every value of the unsigned integer type T.
  template <typename T>
  T Rand() {
    static_assert(std::is_unsigned<T>::value && sizeof(T) <= 4, "unsigned up to 32 bits");
    return static_cast<T>(NextOutput() >> 32);
  }
  // Uniform over [0, t].
  uint32_t Rand(uint32_t t);
  // Uniform over [low, high]; low <= high.
  uint32_t Rand(uint32_t low, uint32_t high);

 private:
  uint64_t NextOutput();

  uint64_t state_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_RANDOM_H_
