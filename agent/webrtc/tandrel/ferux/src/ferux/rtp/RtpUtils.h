// Operations over RTP and RTCP packets: wrap-aware sequence-number
// comparison, the RTCP feedback builders (PLI, FIR, REMB), in-place REMB
// rewriting, the compound-RTCP and NACK walks, PLI/FIR recognition, and RTP
// padding (RFC 3550, RFC 4585, RFC 5104).
//
// Stateless and reentrant; each call touches only the packet it is given. The
// walks never hand on a block that reaches past the packet's valid bytes.
#ifndef FERUX_RTP_RTPUTILS_H_
#define FERUX_RTP_RTPUTILS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "MediaDefinitions.h"
#include "rtp/RtpHeaders.h"

namespace ferux {

class RtpUtils {
 public:
  // True when `first` lies before `last` on the 16-bit ring: not equal and
  // not 1 to 4095 ahead of it.
  static bool sequenceNumberLessThan(uint16_t first, uint16_t last);
  // The same over a `bits`-wide ring (1..16; wider counts as 16). With 4 bits
  // or fewer the answer is always false.
  static bool numberLessThan(uint16_t first, uint16_t last, int bits);

  // Calls `f` with a view of each block of a compound RTCP packet, in wire
  // order, pointing into the packet's own buffer. Nothing happens when the
  // first block's packet type is not RTCP (194..223). The walk stops before a
  // block shorter than its 8-byte common header (length field 0) or one whose
  // declared size runs past the packet's length, and before a trailing stub
  // of fewer than 4 bytes. `f` must not keep the view.
  static void forEachRtcpBlock(std::shared_ptr<DataPacket> packet, std::function<void(RtcpHeader*)> f);

  // Re-encodes the bit rate of a REMB block in place (packet type 206, FMT 15,
  // bytes 12-15 "REMB", at least 20 bytes declared). Other blocks are left
  // untouched.
  static void updateREMB(RtcpHeader* chead, uint32_t bitrate);

  // True when any block of the compound packet is a PLI (206/1) or FIR (206/4).
  static bool isPLI(std::shared_ptr<DataPacket> packet);
  static bool isFIR(std::shared_ptr<DataPacket> packet);

  // Calls `f(pid, blp, view)` for each NACK item of a block of packet type 205,
  // the view placed so that its `nack_block` is the item. The items run to the
  // block's declared end, so `chead` must be a block whose declared size lies
  // inside the packet, as forEachRtcpBlock hands them out.
  static void forEachNack(RtcpHeader* chead, std::function<void(uint16_t, uint16_t, RtcpHeader*)> f);

  // 12-byte PLI from `sink_ssrc` (sender) about `source_ssrc`. Type VIDEO_PACKET.
  static std::shared_ptr<DataPacket> createPLI(uint32_t source_ssrc, uint32_t sink_ssrc);
  // 20-byte FIR with one item for `source_ssrc`. Type VIDEO_PACKET.
  static std::shared_ptr<DataPacket> createFIR(uint32_t source_ssrc, uint32_t sink_ssrc, uint8_t seq_number);
  // REMB from `ssrc` about the listed SSRCs (the first 50: the most a REMB
  // view holds). Type OTHER_PACKET.
  static std::shared_ptr<DataPacket> createREMB(uint32_t ssrc, std::vector<uint32_t> ssrc_list, uint32_t bitrate);

  // The RTP padding count (the last byte) when the padding flag is set, else 0;
  // 0 too for a packet shorter than the fixed header.
  static int getPaddingLength(std::shared_ptr<DataPacket> packet);

  // A padding-only RTP packet carrying the header of `packet` (CSRCs and
  // extension included) with P set, M cleared, and `padding_size` bytes of
  // padding; the payload is not carried over. Returns an empty pointer when
  // the header does not fit in the packet, `padding_size` is 0 (a padding
  // count includes its own byte) or the result would exceed 1500 bytes.
  static std::shared_ptr<DataPacket> makePaddingPacket(std::shared_ptr<DataPacket> packet, uint8_t padding_size);
};

}  // namespace ferux

#endif  // FERUX_RTP_RTPUTILS_H_
