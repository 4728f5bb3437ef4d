// webrtc::Call: one call of the engine, the home of its media streams. It
// owns its receive streams and hands each incoming RTP packet to the stream
// of its SSRC; RTP of an unknown SSRC is dropped.
//
// Threads: a call is created on, and its operations are called from, one
// thread or task queue of the owner (its worker). It may be destroyed on any
// thread but its own "rtp_send_controller" queue and the streams'
// "DecodingQueue"; destruction never waits for the worker.
#ifndef PLATFORM_WEBRTC_CALL_CALL_H_
#define PLATFORM_WEBRTC_CALL_CALL_H_

#include <memory>

#include "api/media_types.h"
#include "call/call_config.h"
#include "call/packet_receiver.h"
#include "call/video_receive_stream.h"
#include "modules/utility/include/process_thread.h"

namespace webrtc {

class Clock;

enum NetworkState { kNetworkUp, kNetworkDown };

class Call {
 public:
  // Takes ownership of both process threads and starts them (and stops them
  // when it goes). The clock is not owned.
  static Call* Create(const CallConfig& config, Clock* clock, std::unique_ptr<ProcessThread> call_thread,
                      std::unique_ptr<ProcessThread> pacer_thread);

  virtual ~Call() = default;

  // Where incoming RTP and RTCP go.
  virtual PacketReceiver* Receiver() = 0;
  // Streams send RTCP only while the network of their media is up (it
  // starts down).
  virtual void SignalChannelNetworkState(MediaType media, NetworkState state) = 0;

  // A new stream for `configuration.rtp.remote_ssrc`, owned by the call until
  // DestroyVideoReceiveStream; the call frees those left at its end. A
  // second stream for an SSRC already received gets no packets.
  virtual VideoReceiveStream* CreateVideoReceiveStream(VideoReceiveStream::Config configuration) = 0;
  // Afterwards no decoder, transport or renderer call of the stream runs.
  virtual void DestroyVideoReceiveStream(VideoReceiveStream* receive_stream) = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_CALL_CALL_H_
