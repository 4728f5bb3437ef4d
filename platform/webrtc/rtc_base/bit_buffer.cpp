#include "rtc_base/bit_buffer.h"

namespace rtc {

bool BitBuffer::ReadBits(uint32_t* value, size_t bit_count) {
  if (bit_count == 0 || bit_count > 32 || bit_count > RemainingBitCount()) return false;
  uint32_t result = 0;
  size_t offset = bit_offset_;
  for (size_t i = 0; i < bit_count; ++i, ++offset) {
    result = (result << 1) | ((bytes_[offset / 8] >> (7 - offset % 8)) & 1u);
  }
  bit_offset_ = offset;
  *value = result;
  return true;
}

bool BitBuffer::ConsumeBits(size_t bit_count) {
  if (bit_count > RemainingBitCount()) return false;
  bit_offset_ += bit_count;
  return true;
}

bool BitBuffer::ReadExponentialGolomb(uint32_t* value) {
  const size_t start = bit_offset_;
  size_t zeros = 0;
  bool bit = false;
  while (ReadBit(&bit) && !bit) {
    if (++zeros > 31) break;
  }
  if (!bit || zeros > 31) {  // ran out of bits, or a code longer than 32 bits
    bit_offset_ = start;
    return false;
  }
  uint32_t suffix = 0;
  if (zeros > 0 && !ReadBits(&suffix, zeros)) {
    bit_offset_ = start;
    return false;
  }
  // (1 << zeros) - 1 + suffix, at most 2^32 - 2 for 31 zeros.
  *value = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + suffix);
  return true;
}

bool BitBuffer::ReadSignedExponentialGolomb(int32_t* value) {
  uint32_t code;
  if (!ReadExponentialGolomb(&code)) return false;
  // 1, 2, 3, 4 ... -> 1, -1, 2, -2 ...
  int64_t magnitude = (int64_t{code} + 1) / 2;
  *value = static_cast<int32_t>((code & 1) ? magnitude : -magnitude);
  return true;
}

}  // namespace rtc
