// webrtc::Transport: where engine objects hand the RTP and RTCP packets they
// send. The engine calls it synchronously on its sending thread; an
// implementation must not call back into the engine object that calls it.
#ifndef PLATFORM_WEBRTC_API_CALL_TRANSPORT_H_
#define PLATFORM_WEBRTC_API_CALL_TRANSPORT_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

// Per-packet facts for the transport.
struct PacketOptions {
  // The transport-wide sequence number written into the packet; -1 when the
  // packet carries none.
  int64_t packet_id = -1;
};

class Transport {
 public:
  // Each returns true when the packet was taken for sending. The bytes are
  // only valid during the call.
  virtual bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) = 0;
  virtual bool SendRtcp(const uint8_t* packet, size_t length) = 0;

 protected:
  virtual ~Transport() = default;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_CALL_TRANSPORT_H_
