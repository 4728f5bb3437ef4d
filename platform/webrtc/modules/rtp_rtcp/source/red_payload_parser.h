// Reads the primary block of an RTP payload for redundant data (RED,
// RFC 2198, section 3). Redundant blocks are skipped; their announced
// lengths are checked against the payload before anything is taken.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F|   block PT  |  timestamp offset         |   block length    |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   ... further headers with F=1 ...
//   +-+-+-+-+-+-+-+-+
//   |0|  primary PT |  then the redundant blocks' data, then the primary's
//   +-+-+-+-+-+-+-+-+
#ifndef MODULES_RTP_RTCP_SOURCE_RED_PAYLOAD_PARSER_H_
#define MODULES_RTP_RTCP_SOURCE_RED_PAYLOAD_PARSER_H_

#include <cstdint>

#include "rtc_base/array_view.h"

namespace webrtc {

struct RedPrimaryBlock {
  uint8_t payload_type = 0;
  rtc::ArrayView<const uint8_t> data;  // a view into the RED payload
};

// False for a truncated header list or block lengths beyond the payload.
bool ParseRedPrimaryBlock(rtc::ArrayView<const uint8_t> red_payload, RedPrimaryBlock* primary);

}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RED_PAYLOAD_PARSER_H_
