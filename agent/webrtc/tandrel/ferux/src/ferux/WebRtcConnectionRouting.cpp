// Routing of received packets to the connection's streams (worker only):
// RTCP block by block by the SSRC each block is about (a FIR also by those
// of its entries), RTP by its SSRC once the MID and RID header extensions
// have bound new SSRCs to their streams.
#include <string>

#include "MediaStream.h"
#include "PacketCopy.h"
#include "WebRtcConnection.h"
#include "rtp/RtpBytes.h"
#include "rtp/RtpUtils.h"
#include "thread/ThreadCheck.h"

namespace ferux {

namespace {

constexpr int kRtcpFeedbackMinSize = 12;  // common header, sender SSRC, media source SSRC
constexpr uint32_t kFirEntrySize = 8;     // SSRC, sequence number, reserved

bool isFir(const RtcpHeader& chead) {
  return chead.getPacketType() == RTCP_PS_FEEDBACK_PT && chead.getBlockCount() == RTCP_FIR_FMT;
}

bool owns(MediaStream& stream, uint32_t ssrc) { return stream.isSourceSSRC(ssrc) || stream.isSinkSSRC(ssrc); }

// Whether `stream` owns the block's routing SSRC or, for a FIR, the SSRC of
// one of its entries. NOTE: a FIR names the streams it asks for in its
// entries and leaves its media source SSRC 0 (RFC 5104, 4.3.1.1), as
// GStreamer's RTP session sends it. `size` lies inside the packet.
bool concerns(MediaStream& stream, const RtcpHeader& chead, uint32_t size, uint32_t ssrc) {
  if (owns(stream, ssrc)) return true;
  if (!isFir(chead)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&chead);
  for (uint32_t at = kRtcpFeedbackMinSize; at + kFirEntrySize <= size; at += kFirEntrySize) {
    if (owns(stream, rtp_bytes::readBig32(bytes + at))) return true;
  }
  return false;
}

}  // namespace

void WebRtcConnection::onTransportData(std::shared_ptr<DataPacket> packet, Transport* transport) {
  FERUX_ON_WORKER(worker_, "WebRtcConnection::onTransportData");
  if (getCurrentState() != CONN_READY || packet->length < 2) {
    return;
  }
  if (rtp_bytes::isRtcp(packet->data, packet->length)) {
    onRtcpFromTransport(std::move(packet), transport);
    return;
  }
  if (packet->length < RtpHeader::MIN_SIZE) {
    return;
  }
  const uint32_t ssrc = reinterpret_cast<const RtpHeader*>(packet->data)->getSSRC();
  extension_processor_.processRtpExtensions(packet);
  const std::string& mid = extension_processor_.lastMid();
  if (!mid.empty()) {
    const std::string& rid = extension_processor_.lastRid();
    const std::string key = rid.empty() ? mid : mid + ":" + rid;
    // A key binds once, to the first SSRC seen while a stream of that id exists.
    if (mapping_ssrcs_.find(key) == mapping_ssrcs_.end()) {
      for (const auto& stream : media_streams_) {
        if (stream->getId() == key) {
          stream->setVideoSourceSSRC(ssrc);
          mapping_ssrcs_[key] = ssrc;
        }
      }
    }
  }
  for (const auto& stream : media_streams_) {
    if (owns(*stream, ssrc)) {
      stream->onTransportData(packet, transport);
    }
  }
}

void WebRtcConnection::onRtcpFromTransport(std::shared_ptr<DataPacket> packet, Transport* transport) {
  FERUX_ON_WORKER(worker_, "WebRtcConnection::onRtcpFromTransport");
  // The walk hands out only blocks of at least 8 bytes that lie wholly
  // inside the packet, so each copy below stays inside both buffers.
  RtpUtils::forEachRtcpBlock(packet, [&](RtcpHeader* chead) {
    const uint8_t type = chead->getPacketType();
    const uint32_t size = chead->getSize();
    uint32_t ssrc = chead->getSSRC();
    if (type == RTCP_RR_PT || chead->isFeedback()) {
      // Routed by the first report block or the media source: a block too
      // short to hold it (an RR without report blocks) concerns no stream.
      if (size < kRtcpFeedbackMinSize) {
        return;
      }
      ssrc = chead->getSourceSSRC();
    }
    if (chead->isREMB()) {
      onREMBFromTransport(chead, transport);
      return;
    }
    std::shared_ptr<DataPacket> block;
    for (const auto& stream : media_streams_) {
      if (!concerns(*stream, *chead, size, ssrc)) {
        continue;
      }
      if (!block) {
        // One copy per block, shared by every stream it reaches.
        block = copyPacketWith(*packet, reinterpret_cast<const char*>(chead), static_cast<int>(size));
      }
      stream->onTransportData(block, transport);
    }
  });
}

// The peer's bandwidth estimate is consumed here: no stream receives it and
// no bit rate changes.
void WebRtcConnection::onREMBFromTransport(RtcpHeader* /*chead*/, Transport* /*transport*/) {}

}  // namespace ferux
