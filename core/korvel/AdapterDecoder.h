// korvel::VideoReceiveAdapterImpl::AdapterDecoder: the pass-through
// "decoder" that a receiver's stream gets from its factory. Decode copies
// each assembled frame into one growing buffer and hands it, as a
// quib_base::Frame, to the receiver's frame listener; it reports the format
// and size to the statistics listener when either changes; its result asks
// the stream for a key frame while one is pending at the receiver.
//
// Threads: made on "CallTaskQueue", used and freed by the stream; every
// operation but the destructor runs on "DecodingQueue". The receiver
// outlives it (the stream is destroyed before the receiver returns from its
// destructor).
#ifndef KORVEL_ADAPTERDECODER_H_
#define KORVEL_ADAPTERDECODER_H_

#include <cstdint>
#include <memory>

#include "api/video_codecs/video_decoder.h"
#include "korvel/VideoReceiveAdapterImpl.h"

namespace korvel {

class VideoReceiveAdapterImpl::AdapterDecoder : public webrtc::VideoDecoder {
 public:
  static constexpr uint32_t kInitialBufferSize = 8192;

  explicit AdapterDecoder(VideoReceiveAdapterImpl* parent) : m_parent(parent) {}
  ~AdapterDecoder() override = default;

  // Takes the codec type; makes the first buffer. Returns 0.
  int32_t InitDecode(const webrtc::VideoCodec* settings, int32_t numberOfCores) override;
  // Hands `image` to the frame listener. Returns
  // WEBRTC_VIDEO_CODEC_OK_REQUEST_KEYFRAME for a frame other than a key
  // frame while a key-frame request is pending, else WEBRTC_VIDEO_CODEC_OK
  // (also for a codec it cannot name, which delivers nothing).
  int32_t Decode(const webrtc::EncodedImage& image, bool missingFrames, int64_t renderTimeMs) override;
  // No picture is ever produced: keeps nothing. Returns 0.
  int32_t RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback* callback) override;
  int32_t Release() override;

  uint32_t bufferSize() const { return m_bufferSize; }

 private:
  // not owned
  VideoReceiveAdapterImpl* const m_parent;
  // state
  webrtc::VideoCodecType m_codec = webrtc::kVideoCodecGeneric;
  uint16_t m_width = 0;  // the last frame size seen
  uint16_t m_height = 0;
  // owned: holds the frame during the listener call; grows, never shrinks
  std::unique_ptr<uint8_t[]> m_frameBuffer;
  uint32_t m_bufferSize = 0;
};

}  // namespace korvel

#endif  // KORVEL_ADAPTERDECODER_H_
