// VideoStreamDecoder: hands released frames to the decoder of their payload
// type, in release order. A decoder is made from the stream's configured
// factory at the first frame of its payload type and initialised once with
// a VideoCodec of the matching codec type. A decoder result of
// WEBRTC_VIDEO_CODEC_OK_REQUEST_KEYFRAME asks for a key frame; pictures a
// decoder reports go to the renderer.
//
// Threads: everything runs on the receive stream's "DecodingQueue".
#ifndef PLATFORM_WEBRTC_VIDEO_VIDEO_STREAM_DECODER_H_
#define PLATFORM_WEBRTC_VIDEO_VIDEO_STREAM_DECODER_H_

#include <memory>
#include <vector>

#include "api/video_codecs/video_decoder.h"
#include "call/video_receive_stream.h"
#include "modules/video_coding/frame_assembler.h"
#include "video/key_frame_requester.h"

namespace webrtc {

class VideoStreamDecoder : public DecodedImageCallback {
 public:
  // Pointers are not owned and outlive the decoder.
  VideoStreamDecoder(const std::vector<VideoReceiveStream::Decoder>* decoders,
                     rtc::VideoSinkInterface<VideoFrame>* renderer, KeyFrameRequester* requester);
  ~VideoStreamDecoder() override;

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  void Decode(const AssembledFrame& frame);
  // Releases and frees every decoder made so far.
  void ReleaseDecoders();

  int32_t Decoded(VideoFrame& decoded_image) override;

 private:
  struct Entry {
    const VideoReceiveStream::Decoder* config;  // points into the stream's config
    std::unique_ptr<VideoDecoder> decoder;
    bool tried = false;  // creation and InitDecode attempted
  };
  VideoDecoder* DecoderFor(uint8_t payload_type);

  // not owned
  rtc::VideoSinkInterface<VideoFrame>* const renderer_;
  KeyFrameRequester* const requester_;
  // owned
  std::vector<Entry> entries_;
  // state
  bool enabled_ = false;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_VIDEO_VIDEO_STREAM_DECODER_H_
