// The payload-type handler of every media stream's pipeline, named "quarlin".
// It sits between the stream and the packet reader and writer, in both
// directions, on the stream's worker.
//
// Inbound: for video RTP whose payload type the peer's SDP maps to RED
// (RFC 2198, configured number 116), the block payload type of the first RED
// header is put into the configured numbering; the packet's own payload type
// and length stay as the peer sent them.
// Outbound: every RTP packet gets the stream's sink SSRC; a RED packet (the
// peer's number for 116) leaves as plain RTP of its primary block in the
// peer's numbering. RTCP passes unchanged both ways.
//
// RED header (RFC 2198 section 3), right after the RTP header:
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F|   block PT  |  timestamp offset         |   block length    |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |0|   block PT  |   (the last header is one byte: the primary block)
//   +-+-+-+-+-+-+-+-+
//
// Every RED step reads and writes inside the packet's valid bytes only; a
// packet whose RED headers do not fit passes unchanged.
#ifndef CONN_HANDLER_QUARLINHANDLER_H_
#define CONN_HANDLER_QUARLINHANDLER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "logger.h"
#include "pipeline/Handler.h"

namespace ferux {

class MediaStream;
class SdpInfo;

class QuarlinHandler : public Handler, public std::enable_shared_from_this<QuarlinHandler> {
  DECLARE_LOGGER();

 public:
  // The configured payload type of RED, in both directions.
  static constexpr uint32_t kRedPayloadType = 116;

  explicit QuarlinHandler(MediaStream* stream);

  void enable() override {}
  void disable() override {}
  std::string getName() override { return "quarlin"; }
  void read(Context* ctx, std::shared_ptr<DataPacket> packet) override;
  void write(Context* ctx, std::shared_ptr<DataPacket> packet) override;
  void notifyUpdate() override {}

 private:
  // The plain RTP packet of the primary block of the RED packet `packet`
  // (RTP header of `header_length` bytes, first RED header already in the
  // peer's numbering); redundant blocks are left out. Null when the RED
  // headers or blocks do not fit in the packet.
  std::shared_ptr<DataPacket> unwrapRed(const DataPacket& packet, int header_length, const SdpInfo* sdp);

  // not owned
  MediaStream* connection_;  // the stream outlives its pipeline

  // state
  [[maybe_unused]] bool enabled_ = true;  // kept for the pipeline's switches, which change nothing here
  // Assembly area of an unwrapped packet; one packet at a time on the worker.
  char deliverMediaBuffer[3000];
};

}  // namespace ferux

#endif  // CONN_HANDLER_QUARLINHANDLER_H_
