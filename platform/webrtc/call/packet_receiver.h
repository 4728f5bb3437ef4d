// webrtc::PacketReceiver: where a call takes incoming RTP and RTCP.
#ifndef PLATFORM_WEBRTC_CALL_PACKET_RECEIVER_H_
#define PLATFORM_WEBRTC_CALL_PACKET_RECEIVER_H_

#include <cstdint>

#include "api/media_types.h"
#include "rtc_base/copy_on_write_buffer.h"

namespace webrtc {

class PacketReceiver {
 public:
  enum DeliveryStatus {
    DELIVERY_OK,
    DELIVERY_UNKNOWN_SSRC,
    DELIVERY_PACKET_ERROR,
  };

  // `packet_time_us`: arrival time (rtc::TimeUTCMicros), or -1 if unknown.
  virtual DeliveryStatus DeliverPacket(MediaType media_type, rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) = 0;

 protected:
  virtual ~PacketReceiver() = default;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_CALL_PACKET_RECEIVER_H_
