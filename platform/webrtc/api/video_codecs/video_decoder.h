// webrtc::VideoDecoder: what a receive stream hands its assembled frames to,
// and webrtc::DecodedImageCallback, where a decoder reports its pictures.
// A receive stream calls every operation of its decoders on its own
// "DecodingQueue"; results are the WEBRTC_VIDEO_CODEC_* codes.
#ifndef PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_DECODER_H_
#define PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_DECODER_H_

#include <cstdint>

#include "api/video/encoded_image.h"
#include "api/video/video_frame.h"
#include "api/video_codecs/video_codec.h"

namespace webrtc {

class DecodedImageCallback {
 public:
  virtual ~DecodedImageCallback() = default;
  virtual int32_t Decoded(VideoFrame& decoded_image) = 0;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  // Called once, before the first Decode; `codec_settings` names the codec.
  virtual int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) = 0;
  // One whole frame, in the order frames are released. `missing_frames` is
  // always false (frames after a loss are held back until a key frame);
  // `render_time_ms` is -1: this engine does no render timing.
  // WEBRTC_VIDEO_CODEC_OK_REQUEST_KEYFRAME makes the stream ask for a key frame.
  virtual int32_t Decode(const EncodedImage& input_image, bool missing_frames, int64_t render_time_ms) = 0;
  virtual int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;

  virtual const char* ImplementationName() const { return "unknown"; }
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_DECODER_H_
