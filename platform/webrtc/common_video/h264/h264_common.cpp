/*
 * Splits an H.264 byte stream at its start codes and strips emulation-prevention bytes from
 * payloads. FindNaluIndices copies nothing: it returns offsets into the caller's buffer.
 */
#include "common_video/h264/h264_common.h"

namespace webrtc {
namespace H264 {

std::vector<NaluIndex> FindNaluIndices(const uint8_t* buffer, size_t buffer_size) {
  std::vector<NaluIndex> nalus;
  if (buffer_size < 3) return nalus;
  // Look for 00 00 01; a zero byte just before it makes a 4-byte code.
  for (size_t i = 0; i + 3 <= buffer_size;) {
    // A byte above 1 cannot be part of any start code, so the scan can jump past it.
    if (buffer[i + 2] > 1) {
      i += 3;
    } else if (buffer[i + 2] == 1 && buffer[i + 1] == 0 && buffer[i] == 0) {
      // For 00 00 00 01 67 the match is at i = 1: the payload starts at 4 and start_offset moves
      // back to 0.
      NaluIndex index{i, i + 3, 0};
      if (index.start_offset > 0 && buffer[index.start_offset - 1] == 0) --index.start_offset;
      if (!nalus.empty()) {
        NaluIndex& last = nalus.back();
        last.payload_size = index.start_offset - last.payload_start_offset;
      }
      nalus.push_back(index);
      i += 3;
    } else {
      ++i;
    }
  }
  if (!nalus.empty()) nalus.back().payload_size = buffer_size - nalus.back().payload_start_offset;
  return nalus;
}

size_t ParseRbspPrefix(const uint8_t* data, size_t length, uint8_t* out, size_t capacity) {
  size_t count = 0;
  size_t zeros = 0;
  for (size_t i = 0; i < length && count < capacity; ++i) {
    // 00 00 03 01 becomes 00 00 01.
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;  // emulation-prevention byte: dropped
      continue;
    }
    out[count++] = data[i];
    zeros = data[i] == 0 ? zeros + 1 : 0;
  }
  return count;
}

std::vector<uint8_t> ParseRbsp(const uint8_t* data, size_t length) {
  // Output never outgrows input, so length bytes suffice.
  std::vector<uint8_t> rbsp(length);
  rbsp.resize(ParseRbspPrefix(data, length, rbsp.data(), rbsp.size()));
  return rbsp;
}

}  // namespace H264
}  // namespace webrtc
