// webrtc::UlpfecGenerator: ULPFEC packets (RFC 5109, one protection level)
// over the media packets of one frame. Each FEC packet is the XOR of the
// packets its mask names: media packet i of a group goes to FEC packet
// i mod n, so a single loss in a group of n neighbours is always
// recoverable. Groups hold at most 48 packets (the long mask).
//
// FEC header (10 bytes) and level 0 header (4 or 8 bytes):
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |E|L|P|X|  CC   |M| PT recovery |            SN base            |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                          TS recovery                          |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |        length recovery        |       Protection Length       |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |             mask              |  mask cont. (present if L = 1) |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// Not thread-safe: the video sender calls it under its own lock.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_ULPFEC_GENERATOR_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_ULPFEC_GENERATOR_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/include/module_fec_types.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class UlpfecGenerator {
 public:
  static constexpr size_t kRtpHeaderSize = 12;
  static constexpr size_t kFecHeaderSize = 10;
  static constexpr size_t kMaxMediaPackets = 48;
  static constexpr size_t kMaxPacketSize = 1500;

  void SetFecParameters(const FecProtectionParams& params);
  int fec_rate() const { return fec_rate_; }

  // Keeps a copy of one media packet as it went out, without RED (a whole
  // RTP packet of at least the fixed header); longer ones are not protected.
  // When `last_of_frame`, the frame's FEC packets are made.
  void AddMediaPacket(rtc::ArrayView<const uint8_t> packet, bool last_of_frame);

  // The FEC payloads (FEC header onwards) made since the last call, in order.
  const std::vector<std::vector<uint8_t>>& fec_packets() const { return fec_packets_; }
  void ClearFecPackets() { fec_packets_.clear(); }

 private:
  struct MediaPacket {
    std::array<uint8_t, kMaxPacketSize> data;
    size_t size;
  };

  void GenerateForFrame();
  void GenerateForGroup(size_t first, size_t count);

  int fec_rate_ = 0;
  std::vector<MediaPacket> media_;  // Of the current frame; capacity kept.
  std::vector<std::vector<uint8_t>> fec_packets_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_ULPFEC_GENERATOR_H_
