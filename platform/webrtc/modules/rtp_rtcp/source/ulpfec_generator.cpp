#include "modules/rtp_rtcp/source/ulpfec_generator.h"

#include <algorithm>

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace {

constexpr size_t kShortMaskBits = 16;
constexpr size_t kLevelHeaderShort = 4;
constexpr size_t kLevelHeaderLong = 8;
constexpr uint8_t kLongMaskBit = 0x40;  // L

}  // namespace

void UlpfecGenerator::SetFecParameters(const FecProtectionParams& params) {
  fec_rate_ = std::clamp(params.fec_rate, 0, 255);
}

void UlpfecGenerator::AddMediaPacket(rtc::ArrayView<const uint8_t> packet, bool last_of_frame) {
  if (fec_rate_ > 0 && packet.size() >= kRtpHeaderSize && packet.size() <= kMaxPacketSize) {
    media_.emplace_back();
    std::copy(packet.begin(), packet.end(), media_.back().data.begin());
    media_.back().size = packet.size();
  }
  if (last_of_frame) {
    GenerateForFrame();
    media_.clear();
  }
}

void UlpfecGenerator::GenerateForFrame() {
  for (size_t first = 0; first < media_.size(); first += kMaxMediaPackets) {
    GenerateForGroup(first, std::min(kMaxMediaPackets, media_.size() - first));
  }
}

void UlpfecGenerator::GenerateForGroup(size_t first, size_t count) {
  // Rounded share of the group, at least one packet when protection is on.
  const size_t num_fec = std::min(count, std::max<size_t>(1, (count * static_cast<size_t>(fec_rate_) + 128) / 256));
  const uint16_t sn_base = ReadBigEndian16(&media_[first].data[2]);
  // Sequence numbers are consecutive within a frame, so packet i sits at
  // mask bit i.
  const bool long_mask = count > kShortMaskBits;
  const size_t level_header = long_mask ? kLevelHeaderLong : kLevelHeaderShort;
  for (size_t k = 0; k < num_fec; ++k) {
    size_t protection_length = 0;
    for (size_t i = k; i < count; i += num_fec) {
      protection_length = std::max(protection_length, media_[first + i].size - kRtpHeaderSize);
    }
    std::vector<uint8_t> fec(kFecHeaderSize + level_header + protection_length, 0);
    uint64_t mask = 0;
    for (size_t i = k; i < count; i += num_fec) {
      const MediaPacket& media = media_[first + i];
      const size_t payload = media.size - kRtpHeaderSize;
      fec[0] ^= media.data[0];                                         // P, X, CC (V is replaced below).
      fec[1] ^= media.data[1];                                         // M, PT
      for (size_t b = 0; b < 4; ++b) fec[4 + b] ^= media.data[4 + b];  // TS
      fec[8] ^= static_cast<uint8_t>(payload >> 8);                    // length recovery
      fec[9] ^= static_cast<uint8_t>(payload);
      uint8_t* out = fec.data() + kFecHeaderSize + level_header;
      for (size_t b = 0; b < payload; ++b) out[b] ^= media.data[kRtpHeaderSize + b];
      mask |= uint64_t{1} << (47 - i);
    }
    // E = 0, L as needed; the version bits are not carried.
    fec[0] = static_cast<uint8_t>((fec[0] & 0x3F) | (long_mask ? kLongMaskBit : 0));
    WriteBigEndian16(&fec[2], sn_base);
    uint8_t* level = fec.data() + kFecHeaderSize;
    WriteBigEndian16(&level[0], static_cast<uint16_t>(protection_length));
    WriteBigEndian16(&level[2], static_cast<uint16_t>(mask >> 32));
    if (long_mask) {
      WriteBigEndian32(&level[4], static_cast<uint32_t>(mask));
    }
    fec_packets_.push_back(std::move(fec));
  }
}

}  // namespace webrtc
