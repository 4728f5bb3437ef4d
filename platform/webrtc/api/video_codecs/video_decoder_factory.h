// webrtc::VideoDecoderFactory: makes the decoders of a receive stream.
#ifndef PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_DECODER_FACTORY_H_
#define PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_DECODER_FACTORY_H_

#include <memory>
#include <string>
#include <vector>

#include "api/video_codecs/sdp_video_format.h"
#include "api/video_codecs/video_decoder.h"

namespace webrtc {

class VideoDecoderFactory {
 public:
  virtual ~VideoDecoderFactory() = default;

  virtual std::vector<SdpVideoFormat> GetSupportedFormats() const = 0;
  // A new decoder for `format`, owned by the caller; null if none can be made.
  virtual std::unique_ptr<VideoDecoder> CreateVideoDecoder(const SdpVideoFormat& format) = 0;
  // What a receive stream calls; by default the same as CreateVideoDecoder.
  virtual std::unique_ptr<VideoDecoder> LegacyCreateVideoDecoder(const SdpVideoFormat& format,
                                                                 const std::string& /*receive_stream_id*/) {
    return CreateVideoDecoder(format);
  }
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_CODECS_VIDEO_DECODER_FACTORY_H_
