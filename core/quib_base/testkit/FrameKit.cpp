#include "quib_base/testkit/FrameKit.h"

#include <algorithm>

namespace framekit {

void PushSource::onFeedback(const quib_base::FeedbackMsg& msg) {
  RecordedFeedback copy{msg.type, msg.cmd, 0, {}};
  if (msg.cmd == quib_base::SET_BITRATE) {
    copy.kbps = msg.data.kbps;
  } else if (msg.cmd == quib_base::RTCP_PACKET) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(msg.data.rtcp.buf);
    copy.rtcp.assign(bytes, bytes + std::min<size_t>(msg.data.rtcp.len, sizeof(msg.data.rtcp.buf)));
  }
  m_feedback.add(std::move(copy));
}

void RecordingDestination::onFrame(const quib_base::Frame& frame) {
  RecordedFrame copy{frame, {}};
  copy.frame.payload = nullptr;
  if (frame.payload) copy.payload.assign(frame.payload, frame.payload + frame.length);
  m_frames.add(std::move(copy));
}

void RecordingDestination::onMetaData(const quib_base::MetaData& metaData) {
  RecordedMetaData copy{metaData.type, {}};
  if (metaData.payload) copy.payload.assign(metaData.payload, metaData.payload + metaData.length);
  m_metaData.add(std::move(copy));
}

}  // namespace framekit
