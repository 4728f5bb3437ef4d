#include "rtp/RtpUtils.h"

#include <algorithm>
#include <cstring>

namespace ferux {

namespace {

constexpr uint32_t kRtcpCommonHeaderSize = 8;  // first word and sender SSRC
constexpr uint32_t kNackItemsOffset = 12;      // after the media source SSRC
constexpr uint32_t kRembMinSize = 20;          // up to the bit rate, no SSRC list
constexpr uint8_t kRembLetters[4] = {'R', 'E', 'M', 'B'};

// The packet's valid bytes, never more than its buffer holds.
uint32_t validLength(const DataPacket& packet) {
  if (packet.length <= 0) return 0;
  return static_cast<uint32_t>(std::min(packet.length, DataPacket::kMaxLength));
}

RtcpHeader* rtcpAt(uint8_t* buffer, uint32_t offset) { return reinterpret_cast<RtcpHeader*>(buffer + offset); }

// Lays out the common part of a feedback block of `size` bytes.
RtcpHeader* startFeedback(uint8_t* buffer, uint32_t size, uint8_t packet_type, uint8_t fmt, uint32_t sender_ssrc) {
  std::memset(buffer, 0, size);
  RtcpHeader* chead = rtcpAt(buffer, 0);
  chead->version = 2;
  chead->setBlockCount(fmt);
  chead->setPacketType(packet_type);
  chead->setLength(static_cast<uint16_t>(size / 4 - 1));
  chead->setSSRC(sender_ssrc);
  return chead;
}

std::shared_ptr<DataPacket> makePacket(const uint8_t* buffer, uint32_t size, packetType type) {
  return std::make_shared<DataPacket>(0, reinterpret_cast<const char*>(buffer), static_cast<int>(size), type);
}

bool hasFeedbackBlock(const std::shared_ptr<DataPacket>& packet, uint8_t fmt) {
  bool found = false;
  RtpUtils::forEachRtcpBlock(packet, [&found, fmt](RtcpHeader* chead) {
    if (chead->getPacketType() == RTCP_PS_FEEDBACK_PT && chead->getBlockCount() == fmt) found = true;
  });
  return found;
}

}  // namespace

bool RtpUtils::sequenceNumberLessThan(uint16_t first, uint16_t last) { return numberLessThan(first, last, 16); }

bool RtpUtils::numberLessThan(uint16_t first, uint16_t last, int bits) {
  bits = std::clamp(bits, 0, 16);
  const uint32_t mask = (1u << bits) - 1;
  const uint32_t result = static_cast<uint16_t>(first - last) & mask;
  const uint32_t threshold = bits > 4 ? (1u << (bits - 4)) - 1 : mask;
  return result > threshold;
}

void RtpUtils::forEachRtcpBlock(std::shared_ptr<DataPacket> packet, std::function<void(RtcpHeader*)> f) {
  uint8_t* buffer = reinterpret_cast<uint8_t*>(packet->data);
  const uint32_t total = validLength(*packet);
  // Fewer than 4 bytes hold no block at all (and the view reads its first word whole).
  if (total < 4 || !rtcpAt(buffer, 0)->isRtcp()) return;
  uint32_t offset = 0;
  while (offset < total) {
    const uint32_t remaining = total - offset;
    if (remaining < 4) return;
    RtcpHeader* chead = rtcpAt(buffer, offset);
    // Read the size before the callback, which may rewrite the block.
    const uint32_t size = chead->getSize();
    if (size < kRtcpCommonHeaderSize || size > remaining) return;
    f(chead);
    offset += size;
  }
}

void RtpUtils::updateREMB(RtcpHeader* chead, uint32_t bitrate) {
  if (chead->getPacketType() != RTCP_PS_FEEDBACK_PT || chead->getBlockCount() != RTCP_AFB_FMT ||
      chead->getSize() < kRembMinSize) {
    return;
  }
  if (std::memcmp(&chead->report.rembPacket.uniqueid, kRembLetters, sizeof(kRembLetters)) != 0) return;
  chead->setREMBBitRate(bitrate);
}

bool RtpUtils::isPLI(std::shared_ptr<DataPacket> packet) { return hasFeedbackBlock(packet, RTCP_PLI_FMT); }

bool RtpUtils::isFIR(std::shared_ptr<DataPacket> packet) { return hasFeedbackBlock(packet, RTCP_FIR_FMT); }

void RtpUtils::forEachNack(RtcpHeader* chead, std::function<void(uint16_t, uint16_t, RtcpHeader*)> f) {
  if (chead->getPacketType() != RTCP_RTP_FEEDBACK_PT) return;
  const uint32_t size = chead->getSize();
  uint8_t* block = reinterpret_cast<uint8_t*>(chead);
  for (uint32_t offset = kNackItemsOffset; offset + sizeof(NackBlock) <= size; offset += sizeof(NackBlock)) {
    RtcpHeader* view = rtcpAt(block, offset - kNackItemsOffset);
    f(view->getNackPid(), view->getNackBlp(), view);
  }
}

std::shared_ptr<DataPacket> RtpUtils::createPLI(uint32_t source_ssrc, uint32_t sink_ssrc) {
  constexpr uint32_t kSize = 12;
  uint8_t buffer[sizeof(RtcpHeader)];  // a whole view's room, of which kSize bytes are built
  RtcpHeader* chead = startFeedback(buffer, kSize, RTCP_PS_FEEDBACK_PT, RTCP_PLI_FMT, sink_ssrc);
  chead->setSourceSSRC(source_ssrc);
  return makePacket(buffer, kSize, VIDEO_PACKET);
}

std::shared_ptr<DataPacket> RtpUtils::createFIR(uint32_t source_ssrc, uint32_t sink_ssrc, uint8_t seq_number) {
  constexpr uint32_t kSize = 20;
  uint8_t buffer[sizeof(RtcpHeader)];
  RtcpHeader* chead = startFeedback(buffer, kSize, RTCP_PS_FEEDBACK_PT, RTCP_FIR_FMT, sink_ssrc);
  chead->setSourceSSRC(source_ssrc);
  chead->setFIRSourceSSRC(source_ssrc);
  chead->setFIRSequenceNumber(seq_number);
  return makePacket(buffer, kSize, VIDEO_PACKET);
}

std::shared_ptr<DataPacket> RtpUtils::createREMB(uint32_t ssrc, std::vector<uint32_t> ssrc_list, uint32_t bitrate) {
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(ssrc_list.size(), remb_t::kMaxSsrcs));
  const uint32_t size = kRembMinSize + 4 * count;
  uint8_t buffer[sizeof(RtcpHeader)];  // room for 50 SSRCs
  RtcpHeader* chead = startFeedback(buffer, size, RTCP_PS_FEEDBACK_PT, RTCP_AFB_FMT, ssrc);
  std::memcpy(&chead->report.rembPacket.uniqueid, kRembLetters, sizeof(kRembLetters));
  chead->setREMBNumSSRC(static_cast<uint8_t>(count));
  chead->setREMBBitRate(bitrate);
  for (uint32_t i = 0; i < count; ++i) chead->setREMBFeedSSRC(static_cast<uint8_t>(i), ssrc_list[i]);
  return makePacket(buffer, size, OTHER_PACKET);
}

int RtpUtils::getPaddingLength(std::shared_ptr<DataPacket> packet) {
  const uint32_t length = validLength(*packet);
  if (length < static_cast<uint32_t>(RtpHeader::MIN_SIZE)) return 0;
  const auto* head = reinterpret_cast<const RtpHeader*>(packet->data);
  if (!head->hasPadding()) return 0;
  return static_cast<uint8_t>(packet->data[length - 1]);
}

std::shared_ptr<DataPacket> RtpUtils::makePaddingPacket(std::shared_ptr<DataPacket> packet, uint8_t padding_size) {
  const uint32_t length = validLength(*packet);
  if (length < static_cast<uint32_t>(RtpHeader::MIN_SIZE) || padding_size == 0) return nullptr;
  const auto* head = reinterpret_cast<const RtpHeader*>(packet->data);
  // The extension header, when there is one, must be there before its length is read.
  const uint32_t csrc_end = RtpHeader::MIN_SIZE + head->getCc() * 4u;
  if (csrc_end + (head->getExtension() ? 4u : 0u) > length) return nullptr;
  const uint32_t header_length = static_cast<uint32_t>(head->getHeaderLength());
  const uint32_t packet_length = header_length + padding_size;
  if (header_length > length || packet_length > static_cast<uint32_t>(DataPacket::kMaxLength)) return nullptr;

  uint8_t buffer[DataPacket::kMaxLength];
  std::memset(buffer, 0, packet_length);
  std::memcpy(buffer, packet->data, header_length);
  auto* copy = reinterpret_cast<RtpHeader*>(buffer);
  copy->setPadding(1);
  copy->setMarker(0);
  buffer[packet_length - 1] = padding_size;
  return std::make_shared<DataPacket>(packet->comp, reinterpret_cast<const char*>(buffer),
                                      static_cast<int>(packet_length), packet->type);
}

}  // namespace ferux
