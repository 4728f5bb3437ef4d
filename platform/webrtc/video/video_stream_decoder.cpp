/*
 * Looks up a frame's decoder by payload type, creating it on first use, and passes finished
 * pictures from the decoder's callback to the renderer. Nothing here locks: the entries and the
 * enabled flag rely on all calls coming from one queue.
 */
#include "video/video_stream_decoder.h"

#include "modules/video_coding/include/video_error_codes.h"
#include "rtc_base/logging.h"

namespace webrtc {

VideoStreamDecoder::VideoStreamDecoder(const std::vector<VideoReceiveStream::Decoder>* decoders,
                                       rtc::VideoSinkInterface<VideoFrame>* renderer, KeyFrameRequester* requester)
    : renderer_(renderer), requester_(requester) {
  // Entries point at the elements of the caller's vector, so it must not grow or be moved while
  // this object lives.
  for (const VideoReceiveStream::Decoder& decoder : *decoders) entries_.push_back({&decoder, nullptr});
}

VideoStreamDecoder::~VideoStreamDecoder() = default;

VideoDecoder* VideoStreamDecoder::DecoderFor(uint8_t payload_type) {
  for (Entry& entry : entries_) {
    if (entry.config->payload_type != payload_type) continue;
    if (!entry.tried) {
      // Set before the attempt, so a failure is logged once and later frames of this type get null
      // without a retry.
      entry.tried = true;
      const VideoReceiveStream::Decoder& config = *entry.config;
      if (config.decoder_factory != nullptr) {
        entry.decoder = config.decoder_factory->CreateVideoDecoder(config.video_format);
      }
      VideoCodec codec;
      codec.codecType = PayloadStringToCodecType(config.video_format.name);
      codec.plType = static_cast<uint8_t>(payload_type);
      if (entry.decoder == nullptr) {
        RTC_LOG(LS_WARNING) << "No decoder for payload type " << int{payload_type};
      } else if (entry.decoder->InitDecode(&codec, 1) != WEBRTC_VIDEO_CODEC_OK) {
        RTC_LOG(LS_WARNING) << "Decoder for payload type " << int{payload_type} << " failed to initialise";
        entry.decoder.reset();
      } else {
        entry.decoder->RegisterDecodeCompleteCallback(this);
      }
    }
    return entry.decoder.get();
  }
  return nullptr;
}

void VideoStreamDecoder::Decode(const AssembledFrame& frame) {
  if (!enabled_) return;
  VideoDecoder* decoder = DecoderFor(frame.payload_type);
  // Reached for an unconfigured payload type as well as a failed decoder; the frame is dropped.
  if (decoder == nullptr) return;
  // No render timing in this engine: -1.
  const int32_t result = decoder->Decode(frame.image, false, -1);
  if (result == WEBRTC_VIDEO_CODEC_OK_REQUEST_KEYFRAME) requester_->Request();
}

void VideoStreamDecoder::ReleaseDecoders() {
  for (Entry& entry : entries_) {
    if (entry.decoder) entry.decoder->Release();
    // tried stays true, so a released decoder is not made again and later frames of its type are
    // dropped.
    entry.decoder.reset();
  }
}

int32_t VideoStreamDecoder::Decoded(VideoFrame& decoded_image) {
  if (renderer_ != nullptr) renderer_->OnFrame(decoded_image);
  return WEBRTC_VIDEO_CODEC_OK;
}

}  // namespace webrtc
