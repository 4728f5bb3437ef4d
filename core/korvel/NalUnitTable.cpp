#include "korvel/NalUnitTable.h"

namespace korvel {
namespace {

constexpr uint8_t kH264TypeMask = 0x1F;
constexpr uint8_t kH264Sei = 6;
constexpr uint8_t kH264AccessUnitDelimiter = 9;

// Offset of the first unit at or after `from` and before `end`, just past its
// start code; `end` when there is none.
size_t findUnitStart(const uint8_t* d, size_t from, size_t end) {
  for (size_t i = from; i + 3 <= end; ++i) {
    if (d[i] != 0 || d[i + 1] != 0) continue;
    if (d[i + 2] == 1) return i + 3;
    if (i + 4 <= end && d[i + 2] == 0 && d[i + 3] == 1) return i + 4;
  }
  return end;
}

// End of the unit that starts at `start`: the next 00 00 01, less a zero
// byte in front of it (a four-byte start code); `end` when there is none.
size_t findUnitEnd(const uint8_t* d, size_t start, size_t end) {
  for (size_t j = start; j + 3 <= end; ++j) {
    if (d[j] == 0 && d[j + 1] == 0 && d[j + 2] == 1) return (j > start && d[j - 1] == 0) ? j - 1 : j;
  }
  return end;
}

}  // namespace

void buildNalUnitTable(const uint8_t* data, size_t length, bool skipH264DelimiterAndSei,
                       webrtc::RTPFragmentationHeader* table) {
  table->Resize(0);
  size_t pos = 0;
  while (pos < length) {
    const size_t start = findUnitStart(data, pos, length);
    if (start >= length) break;
    const size_t end = findUnitEnd(data, start, length);
    pos = end;
    if (end == start) continue;  // empty unit: no NAL header to send
    const uint8_t type = data[start] & kH264TypeMask;
    if (skipH264DelimiterAndSei && (type == kH264AccessUnitDelimiter || type == kH264Sei)) continue;
    const size_t index = table->Size();
    table->Resize(index + 1);
    table->fragmentationOffset[index] = start;
    table->fragmentationLength[index] = end - start;
  }
}

}  // namespace korvel
