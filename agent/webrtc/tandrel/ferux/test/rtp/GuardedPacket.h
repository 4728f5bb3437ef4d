// A packet for parser tests whose buffer bytes past `length` cannot be read
// unnoticed: under ASan they are poisoned, so any read past the datagram
// aborts the test; in every build they hold a valid-looking RTCP block, so a
// walk that strays there shows up as an extra callback.
#ifndef FERUX_TEST_RTP_GUARDEDPACKET_H_
#define FERUX_TEST_RTP_GUARDEDPACKET_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "MediaDefinitions.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FERUX_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define FERUX_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define FERUX_POISON(addr, size) ((void)(addr), (void)(size))
#define FERUX_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace ferux {

class GuardedPacket {
 public:
  explicit GuardedPacket(const std::vector<uint8_t>& bytes, packetType type = VIDEO_PACKET)
      : packet_(std::make_shared<DataPacket>()) {
    // A repeating 8-byte PLI (81 CE 00 01 ...) fills the tail.
    for (int i = 0; i < DataPacket::kMaxLength; i += 8) {
      const uint8_t pli[8] = {0x81, 0xCE, 0x00, 0x01, 0xEE, 0xEE, 0xEE, 0xEE};
      std::memcpy(packet_->data + i, pli, std::min(8, DataPacket::kMaxLength - i));
    }
    if (!bytes.empty()) std::memcpy(packet_->data, bytes.data(), bytes.size());
    packet_->length = static_cast<int>(bytes.size());
    packet_->type = type;
    FERUX_POISON(packet_->data + bytes.size(), DataPacket::kMaxLength - bytes.size());
  }
  ~GuardedPacket() { FERUX_UNPOISON(packet_->data, DataPacket::kMaxLength); }
  GuardedPacket(const GuardedPacket&) = delete;
  GuardedPacket& operator=(const GuardedPacket&) = delete;

  const std::shared_ptr<DataPacket>& get() const { return packet_; }

 private:
  std::shared_ptr<DataPacket> packet_;
};

}  // namespace ferux

#endif  // FERUX_TEST_RTP_GUARDEDPACKET_H_
