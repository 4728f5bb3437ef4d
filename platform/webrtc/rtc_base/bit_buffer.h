// rtc::BitBuffer: reads bit fields and exp-Golomb codes (H.264, section
// 9.1) from a byte buffer, most significant bit first. Every read checks
// what remains; a failed read returns false and leaves the position alone.
#ifndef PLATFORM_WEBRTC_RTC_BASE_BIT_BUFFER_H_
#define PLATFORM_WEBRTC_RTC_BASE_BIT_BUFFER_H_

#include <cstddef>
#include <cstdint>

namespace rtc {

class BitBuffer {
 public:
  BitBuffer(const uint8_t* bytes, size_t byte_count) : bytes_(bytes), bit_count_(byte_count * 8) {}

  size_t RemainingBitCount() const { return bit_count_ - bit_offset_; }

  // 1 to 32 bits.
  bool ReadBits(uint32_t* value, size_t bit_count);
  bool ReadBit(bool* value) {
    uint32_t bit;
    if (!ReadBits(&bit, 1)) return false;
    *value = bit != 0;
    return true;
  }
  bool ConsumeBits(size_t bit_count);
  // ue(v): up to 31 leading zeros, so values 0 to 2^32 - 2.
  bool ReadExponentialGolomb(uint32_t* value);
  // se(v): -(2^31 - 1) to 2^31 - 1.
  bool ReadSignedExponentialGolomb(int32_t* value);

 private:
  const uint8_t* const bytes_;
  const size_t bit_count_;
  size_t bit_offset_ = 0;
};

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_BIT_BUFFER_H_
