// webrtc::VideoReceiveStream: one incoming video stream of a call (one
// remote SSRC). It assembles the RTP packets of its SSRC into frames and
// hands each frame, as soon as it is complete and decodable, to the
// decoder of its payload type on the stream's "DecodingQueue"; it asks the
// sender for key frames with PLI through its RTCP transport.
//
// Created and destroyed by its call (Call::CreateVideoReceiveStream /
// DestroyVideoReceiveStream); Start and Stop are called on the call's
// thread.
#ifndef PLATFORM_WEBRTC_CALL_VIDEO_RECEIVE_STREAM_H_
#define PLATFORM_WEBRTC_CALL_VIDEO_RECEIVE_STREAM_H_

#include <cstdint>
#include <vector>

#include "api/call/transport.h"
#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "api/video_codecs/sdp_video_format.h"
#include "api/video_codecs/video_decoder_factory.h"
#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"

namespace webrtc {

class VideoReceiveStream {
 public:
  // One payload type that the stream decodes, and who makes its decoder.
  struct Decoder {
    Decoder() : video_format("") {}
    SdpVideoFormat video_format;
    int payload_type = 0;
    VideoDecoderFactory* decoder_factory = nullptr;  // not owned
  };

  struct Config {
    explicit Config(Transport* rtcp_send_transport) : rtcp_send_transport(rtcp_send_transport) {}

    std::vector<Decoder> decoders;

    struct Rtp {
      uint32_t remote_ssrc = 0;  // the SSRC received; the PLI's media SSRC
      uint32_t local_ssrc = 0;   // the sender SSRC of our RTCP
      RtcpMode rtcp_mode = RtcpMode::kCompound;
      bool transport_cc = false;
      // Receive-side retransmission requests are not built: any history is
      // ignored.
      struct Nack {
        int rtp_history_ms = 0;
      } nack;
      int ulpfec_payload_type = -1;  // ULPFEC recovery is not built
      int red_payload_type = -1;     // RFC 2198; -1: no RED
      std::vector<RtpExtension> extensions;
    } rtp;

    Transport* rtcp_send_transport = nullptr;                 // not owned
    rtc::VideoSinkInterface<VideoFrame>* renderer = nullptr;  // not owned
  };

  virtual void Start() = 0;
  virtual void Stop() = 0;

 protected:
  virtual ~VideoReceiveStream() = default;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_CALL_VIDEO_RECEIVE_STREAM_H_
