/*
 * Turns each delivered frame, metadata or feedback message into a self-contained copy queued in a
 * recorder, or into counter increments alone, so that nothing kept points into the sender's
 * buffers.
 */
#include "quib_base/testkit/FrameKit.h"

#include <algorithm>

namespace framekit {

void PushSource::onFeedback(const quib_base::FeedbackMsg& msg) {
  RecordedFeedback copy{msg.type, msg.cmd, 0, {}};
  if (msg.cmd == quib_base::SET_BITRATE) {
    copy.kbps = msg.data.kbps;
  } else if (msg.cmd == quib_base::RTCP_PACKET) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(msg.data.rtcp.buf);
    // A stated length beyond the buffer is cut to its size: 200 over 128 bytes copies 128.
    copy.rtcp.assign(bytes, bytes + std::min<size_t>(msg.data.rtcp.len, sizeof(msg.data.rtcp.buf)));
  }
  m_feedback.add(std::move(copy));
}

void RecordingDestination::onFrame(const quib_base::Frame& frame) {
  RecordedFrame copy{frame, {}};
  copy.frame.payload = nullptr;
  // Reads through the caller's frame, since the copy's pointer is already null; a null payload
  // records no bytes, whatever the length says.
  if (frame.payload) copy.payload.assign(frame.payload, frame.payload + frame.length);
  m_frames.add(std::move(copy));
}

void RecordingDestination::onMetaData(const quib_base::MetaData& metaData) {
  RecordedMetaData copy{metaData.type, {}};
  if (metaData.payload) copy.payload.assign(metaData.payload, metaData.payload + metaData.length);
  m_metaData.add(std::move(copy));
}

void CountingDestination::onFrame(const quib_base::Frame& frame) {
  Medium* medium = quib_base::isVideoFrame(frame) ? &m_video : quib_base::isAudioFrame(frame) ? &m_audio : nullptr;
  if (!medium) return;
  // Relaxed order keeps each total exact, but a concurrent reader may see a frame counted before
  // its bytes.
  medium->frames.fetch_add(1, std::memory_order_relaxed);
  medium->bytes.fetch_add(frame.length, std::memory_order_relaxed);
  // The medium is tested first, so the video info is read for video frames only.
  if (medium == &m_video && frame.additionalInfo.video.isKeyFrame) {
    medium->keyFrames.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace framekit
