// Wrap-aware comparison of RTP and transport-wide sequence numbers, and the
// unwrapper that extends them to 64 bits once, at the stream edge.
#ifndef MODULES_RTP_RTCP_INCLUDE_SEQUENCE_NUMBER_UNWRAPPER_H_
#define MODULES_RTP_RTCP_INCLUDE_SEQUENCE_NUMBER_UNWRAPPER_H_

#include <cstdint>
#include <limits>
#include <type_traits>

namespace webrtc {

// True when `value` comes after `prev` on the wrapping number line; of two
// numbers exactly half the range apart the larger counts as newer.
template <typename T>
bool IsNewerSequenceNumber(T value, T prev) {
  static_assert(std::is_unsigned<T>::value, "unsigned sequence numbers");
  constexpr T kBreakpoint = (std::numeric_limits<T>::max() >> 1) + 1;
  T forward = static_cast<T>(value - prev);
  if (forward == kBreakpoint) return value > prev;
  return forward != 0 && forward < kBreakpoint;
}

// Extends wrapping numbers of type T to int64: each value is placed nearest
// to the last one unwrapped, forwards or backwards. The first value keeps
// its own number. Not thread-safe.
template <typename T>
class SeqNumUnwrapper {
 public:
  int64_t Unwrap(T value) {
    if (!has_last_) {
      has_last_ = true;
      last_ = value;
      return last_;
    }
    constexpr int64_t kRange = int64_t{std::numeric_limits<T>::max()} + 1;
    T prev = static_cast<T>(last_);
    if (value == prev) return last_;
    int64_t forward = static_cast<T>(value - prev);
    last_ += IsNewerSequenceNumber(value, prev) ? forward : forward - kRange;
    return last_;
  }
  // The value that Unwrap would return, without taking it as the last.
  int64_t PeekUnwrap(T value) const {
    SeqNumUnwrapper copy = *this;
    return copy.Unwrap(value);
  }

 private:
  bool has_last_ = false;
  int64_t last_ = 0;
};

using SequenceNumberUnwrapper = SeqNumUnwrapper<uint16_t>;

}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_INCLUDE_SEQUENCE_NUMBER_UNWRAPPER_H_
