// The NAL unit table of an Annex B frame (H.264, ITU-T H.264 Annex B; H.265,
// ITU-T H.265 Annex B), as the video packetizer takes it: one (offset,
// length) entry per unit, start code excluded. Units begin after a three-
// (00 00 01) or four-byte (00 00 00 01) start code; a zero byte right before
// the next 00 00 01 belongs to that start code, not to the unit before.
#ifndef KORVEL_NALUNITTABLE_H_
#define KORVEL_NALUNITTABLE_H_

#include <cstddef>
#include <cstdint>

#include "modules/include/module_common_types.h"

namespace korvel {

// Fills `table` with the units of the `length` bytes at `data` (which are
// only read). Empty units are left out; with `skipH264DelimiterAndSei` so
// are H.264 access unit delimiters (type 9) and SEI units (type 6), so the
// packetizer sends everything else without the frame being rewritten.
// Bytes before the first start code belong to no unit. The table keeps its
// storage between calls.
void buildNalUnitTable(const uint8_t* data, size_t length, bool skipH264DelimiterAndSei,
                       webrtc::RTPFragmentationHeader* table);

}  // namespace korvel

#endif  // KORVEL_NALUNITTABLE_H_
