/*
 * Passes encoded frames through without decoding them: InitDecode notes the codec, and Decode maps
 * it to a frame format, copies the bytes and calls the parent's listeners before it returns. The
 * pending key-frame flag and the last reported format and size live in the parent, while the
 * buffer and the last seen size live here. Decode's return value is the only path by which a
 * pending request reaches the stream.
 */
#include "korvel/AdapterDecoder.h"

#include <cstring>

#include "modules/video_coding/include/video_error_codes.h"
#include "rtc_base/logging.h"

namespace korvel {
namespace {

bool formatOf(webrtc::VideoCodecType codec, quib_base::FrameFormat* format) {
  switch (codec) {
    case webrtc::kVideoCodecVP8:
      *format = quib_base::FRAME_FORMAT_VP8;
      return true;
    case webrtc::kVideoCodecVP9:
      *format = quib_base::FRAME_FORMAT_VP9;
      return true;
    case webrtc::kVideoCodecH264:
      *format = quib_base::FRAME_FORMAT_H264;
      return true;
    case webrtc::kVideoCodecH265:
      *format = quib_base::FRAME_FORMAT_H265;
      return true;
    case webrtc::kVideoCodecGeneric:
      break;
  }
  return false;
}

}  // namespace

int32_t VideoReceiveAdapterImpl::AdapterDecoder::InitDecode(const webrtc::VideoCodec* settings, int32_t) {
  if (settings != nullptr) m_codec = settings->codecType;
  // A repeated call keeps the buffer, which may have grown since, so m_bufferSize still matches
  // the allocation.
  if (!m_frameBuffer) {
    m_bufferSize = kInitialBufferSize;
    m_frameBuffer.reset(new uint8_t[m_bufferSize]);
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t VideoReceiveAdapterImpl::AdapterDecoder::Decode(const webrtc::EncodedImage& image, bool, int64_t) {
  quib_base::FrameFormat format;
  if (!formatOf(m_codec, &format)) {
    RTC_LOG(LS_WARNING) << "Unknown FORMAT";
    return WEBRTC_VIDEO_CODEC_OK;
  }
  const uint32_t length = static_cast<uint32_t>(image.size());
  // The old bytes need no saving, since the copy below rewrites the buffer: a 10000-byte frame
  // against 8192 gives 20000.
  if (m_bufferSize < length) {
    // Twice the need, so that a stream of growing frames seldom reallocates.
    m_bufferSize = 2 * length;
    m_frameBuffer.reset(new uint8_t[m_bufferSize]);
  }
  // A delta frame carries no size: it keeps the last one seen.
  if (image._encodedWidth != 0 && image._encodedHeight != 0) {
    m_width = static_cast<uint16_t>(image._encodedWidth);
    m_height = static_cast<uint16_t>(image._encodedHeight);
  }
  // An empty image may have a null data pointer, which memcpy must not get even for zero bytes.
  if (length != 0) std::memcpy(m_frameBuffer.get(), image.data(), length);

  const bool keyFrame = image._frameType == webrtc::VideoFrameType::kVideoFrameKey;
  quib_base::Frame frame;
  // Fields not set below reach the listener as zero.
  std::memset(&frame, 0, sizeof(frame));
  frame.format = format;
  frame.payload = m_frameBuffer.get();
  frame.length = length;
  frame.timeStamp = image.Timestamp();
  frame.additionalInfo.video.width = m_width;
  frame.additionalInfo.video.height = m_height;
  frame.additionalInfo.video.isKeyFrame = keyFrame;

  // A key frame answers a pending request. Cleared before the hand-over, so
  // that a request made while the listener runs stays pending.
  if (keyFrame) m_parent->m_isWaitingKeyFrame.store(false);
  if (m_parent->m_frameListener != nullptr) m_parent->m_frameListener->onAdapterFrame(frame);

  // Compared with the parent's values, so a new decoder with an unchanged format and size reports
  // nothing.
  if (m_parent->m_statsListener != nullptr &&
      (format != m_parent->m_format || m_width != m_parent->m_width || m_height != m_parent->m_height)) {
    m_parent->m_format = format;
    m_parent->m_width = m_width;
    m_parent->m_height = m_height;
    const AdapterStats stats{m_width, m_height, format, 0};
    m_parent->m_statsListener->onAdapterStats(stats);
  }

  // A request made during the listener call is not returned here; the next delta frame returns it.
  if (keyFrame) return WEBRTC_VIDEO_CODEC_OK;
  return m_parent->m_isWaitingKeyFrame.load() ? WEBRTC_VIDEO_CODEC_OK_REQUEST_KEYFRAME : WEBRTC_VIDEO_CODEC_OK;
}

int32_t VideoReceiveAdapterImpl::AdapterDecoder::RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback*) {
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t VideoReceiveAdapterImpl::AdapterDecoder::Release() { return WEBRTC_VIDEO_CODEC_OK; }

}  // namespace korvel
