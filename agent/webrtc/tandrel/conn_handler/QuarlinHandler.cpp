#include "conn_handler/QuarlinHandler.h"

#include <cstring>
#include <utility>

#include "MediaStream.h"
#include "PacketPool.h"
#include "SdpInfo.h"
#include "rtp/RtpBytes.h"
#include "rtp/RtpHeaders.h"

namespace ferux {

DEFINE_LOGGER(QuarlinHandler, "QuarlinHandler");

namespace {

constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr uint8_t kRedFollowBit = 0x80;  // F: another RED header follows
constexpr int kRedLongHeaderSize = 4;
constexpr uint16_t kRedBlockLengthMask = 0x03FF;  // the low 10 bits of a long header's last two bytes

const uint8_t* bytesOf(const DataPacket& packet) { return reinterpret_cast<const uint8_t*>(packet.data); }

bool isRtcp(const DataPacket& packet) { return rtp_bytes::isRtcp(packet.data, packet.length); }

uint32_t payloadType(const DataPacket& packet) { return bytesOf(packet)[1] & kPayloadTypeMask; }

// Offset of the first RED header: the RTP header must fit and leave at least
// the header's first byte inside the packet. -1 otherwise.
int redHeaderOffset(const DataPacket& packet) {
  const int offset = rtp_bytes::rtpHeaderLength(packet.data, packet.length);
  return offset >= 0 && offset < packet.length ? offset : -1;
}

void setBlockPayloadType(char* red_header, uint32_t pt) {
  red_header[0] = static_cast<char>((red_header[0] & kRedFollowBit) | (pt & kPayloadTypeMask));
}

}  // namespace

QuarlinHandler::QuarlinHandler(MediaStream* stream) : connection_(stream) {}

void QuarlinHandler::read(Context* ctx, std::shared_ptr<DataPacket> packet) {
  // Only video is handled as RED; audio and other packets pass unchanged.
  if (packet->type == VIDEO_PACKET && packet->length >= 2 && !isRtcp(*packet)) {
    const std::shared_ptr<SdpInfo>& sdp = connection_->getRemoteSdpInfo();
    if (sdp && sdp->getVideoInternalPT(payloadType(*packet)) == kRedPayloadType) {
      const int offset = redHeaderOffset(*packet);
      if (offset >= 0) {
        char* red_header = packet->data + offset;
        setBlockPayloadType(red_header, sdp->getVideoInternalPT(red_header[0] & kPayloadTypeMask));
      }
    }
  }
  ctx->fireRead(std::move(packet));
}

void QuarlinHandler::write(Context* ctx, std::shared_ptr<DataPacket> packet) {
  if (packet->length < RtpHeader::MIN_SIZE || isRtcp(*packet)) {
    ctx->fireWrite(std::move(packet));
    return;
  }
  const uint32_t ssrc =
      packet->type == VIDEO_PACKET ? connection_->getVideoSinkSSRC() : connection_->getAudioSinkSSRC();
  reinterpret_cast<RtpHeader*>(packet->data)->setSSRC(ssrc);

  const std::shared_ptr<SdpInfo>& sdp = connection_->getRemoteSdpInfo();
  const uint32_t peer_red = sdp ? sdp->getVideoExternalPT(kRedPayloadType) : kRedPayloadType;
  const int offset = payloadType(*packet) == peer_red ? redHeaderOffset(*packet) : -1;
  if (offset < 0) {
    ctx->fireWrite(std::move(packet));
    return;
  }
  char* red_header = packet->data + offset;
  const uint32_t first_pt = red_header[0] & kPayloadTypeMask;
  setBlockPayloadType(red_header, sdp ? sdp->getVideoExternalPT(first_pt) : first_pt);

  std::shared_ptr<DataPacket> plain = unwrapRed(*packet, offset, sdp.get());
  ctx->fireWrite(plain ? std::move(plain) : std::move(packet));
}

std::shared_ptr<DataPacket> QuarlinHandler::unwrapRed(const DataPacket& packet, int header_length, const SdpInfo* sdp) {
  // Skip the 4-byte headers of redundant blocks, adding up their lengths,
  // to the one-byte header of the primary block.
  const uint8_t* bytes = bytesOf(packet);
  int offset = header_length;
  int redundant_bytes = 0;
  while (offset < packet.length && (bytes[offset] & kRedFollowBit)) {
    if (offset + kRedLongHeaderSize > packet.length) return nullptr;
    redundant_bytes += rtp_bytes::readBig16(bytes + offset + 2) & kRedBlockLengthMask;
    offset += kRedLongHeaderSize;
  }
  if (offset >= packet.length) return nullptr;
  const int payload_start = offset + 1 + redundant_bytes;
  if (payload_start > packet.length) return nullptr;

  // The first header is already in the peer's numbering; a primary header
  // behind redundant ones is not yet.
  uint32_t primary_pt = bytes[offset] & kPayloadTypeMask;
  if (offset != header_length && sdp) primary_pt = sdp->getVideoExternalPT(primary_pt) & kPayloadTypeMask;

  const int payload_length = packet.length - payload_start;
  std::memcpy(deliverMediaBuffer, packet.data, static_cast<size_t>(header_length));
  std::memcpy(deliverMediaBuffer + header_length, packet.data + payload_start, static_cast<size_t>(payload_length));
  deliverMediaBuffer[1] = static_cast<char>((bytes[1] & kMarkerBit) | primary_pt);
  return makePacket(0, deliverMediaBuffer, header_length + payload_length, VIDEO_PACKET);
}

}  // namespace ferux
