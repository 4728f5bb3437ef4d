// Test helper: writes bit fields and exp-Golomb codes, for hand-built
// parameter sets and codec headers.
#ifndef PLATFORM_WEBRTC_TEST_VIDEO_CODING_BIT_WRITER_H_
#define PLATFORM_WEBRTC_TEST_VIDEO_CODING_BIT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {
namespace test {

// Writes bit fields and exp-Golomb codes, for hand-built parameter sets.
class BitWriter {
 public:
  void Bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
  }
  void Ue(uint64_t value) {
    int length = 0;
    while ((value + 1) >> (length + 1)) ++length;
    Bits(0, length);
    Bits(value + 1, length + 1);
  }
  void Se(int64_t value) { Ue(value > 0 ? 2 * value - 1 : -2 * value); }
  std::vector<uint8_t> Done() {
    Bit(1);  // rbsp_stop_one_bit
    while (count_ % 8) Bit(0);
    return bytes_;
  }

 private:
  void Bit(int bit) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= 0x80 >> (count_ % 8);
    ++count_;
  }
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

}  // namespace test
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_TEST_VIDEO_CODING_BIT_WRITER_H_
