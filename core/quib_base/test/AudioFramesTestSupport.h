// Test doubles for the audio frame tests: a media stream stand-in with the
// links of a connection's stream (sink, source, feedback both ways), RTP
// packet builders, and a watchdog.
#ifndef QUIB_BASE_TEST_AUDIOFRAMESTESTSUPPORT_H_
#define QUIB_BASE_TEST_AUDIOFRAMESTESTSUPPORT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "ferux/MediaDefinitions.h"
#include "ferux/rtp/RtpBytes.h"
#include "quib_base/testkit/FrameKit.h"

namespace quib_base {
namespace test {

using Bytes = std::vector<uint8_t>;

// A packet as it reached the stand-in.
struct SeenPacket {
  ferux::packetType type;
  int comp;
  Bytes bytes;
};

// Stands in for a connection's media stream: as a source it delivers audio
// packets to its audio sink; as a sink it records audio packets; as a
// feedback source it sends RTCP to its feedback sink (fb_sink_); as a
// feedback sink it records the feedback given to it. Links are read under
// the Monitor mutex, as the stream does.
class FakeStream : public ferux::MediaSink,
                   public ferux::MediaSource,
                   public ferux::FeedbackSink,
                   public ferux::FeedbackSource {
 public:
  FakeStream() {
    sink_fb_source_ = this;
    source_fb_sink_ = this;
  }

  // Publisher side: one packet to the audio sink, as the stream's worker does.
  int pushAudio(const Bytes& bytes) {
    ferux::MediaSink* sink = audioSink();
    if (!sink) return -1;
    return sink->deliverAudioData(std::make_shared<ferux::DataPacket>(
        0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), ferux::VIDEO_PACKET));
  }
  // Subscriber side: RTCP from the peer to the feedback sink. With
  // `holdLink`, the call runs under the Monitor mutex.
  int sendFeedback(const Bytes& bytes, bool holdLink = false) {
    auto packet = std::make_shared<ferux::DataPacket>(0, reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()), ferux::VIDEO_PACKET);
    boost::mutex::scoped_lock lock(monitor_mutex_);
    ferux::FeedbackSink* sink = fb_sink_;
    if (!holdLink) lock.unlock();
    return sink ? sink->deliverFeedback(packet) : -1;
  }

  ferux::MediaSink* audioSink() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return audio_sink_;
  }
  ferux::MediaSink* eventSink() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return event_sink_;
  }
  ferux::FeedbackSink* feedbackLink() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return fb_sink_;
  }
  // What a closing stream does: it stops naming its feedback sink.
  void unlinkFeedback() {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    fb_sink_ = nullptr;
  }

  // RTP delivered to this sink; sender reports are kept apart.
  framekit::Recorder<SeenPacket>& audio() { return m_audio; }
  framekit::Recorder<SeenPacket>& reports() { return m_reports; }
  // Feedback given to this object as a feedback sink.
  framekit::Recorder<SeenPacket>& feedback() { return m_feedback; }

  void close() override {}
  int sendPLI() override { return 0; }

 private:
  static SeenPacket seen(const ferux::DataPacket& packet) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data);
    return SeenPacket{packet.type, packet.comp, Bytes(bytes, bytes + packet.length)};
  }
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) override {
    const bool rtcp = packet->length >= 2 && static_cast<uint8_t>(packet->data[1]) >= 192 &&
                      static_cast<uint8_t>(packet->data[1]) <= 223;
    (rtcp ? m_reports : m_audio).add(seen(*packet));
    return packet->length;
  }
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket>) override { return 0; }
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override {
    m_feedback.add(seen(*packet));
    return packet->length;
  }

  framekit::Recorder<SeenPacket> m_audio;
  framekit::Recorder<SeenPacket> m_reports;
  framekit::Recorder<SeenPacket> m_feedback;
};

// A 12-byte RTP header (version 2, no padding), then `tail` (CSRCs, an
// extension block, payload).
inline Bytes rtp(uint8_t firstByteLowBits, uint8_t payloadType, uint16_t seq, uint32_t timeStamp, uint32_t ssrc,
                 const Bytes& tail = {}) {
  Bytes packet(12, 0);
  packet[0] = static_cast<uint8_t>(0x80 | firstByteLowBits);
  packet[1] = payloadType;
  ferux::rtp_bytes::writeBig16(&packet[2], seq);
  ferux::rtp_bytes::writeBig32(&packet[4], timeStamp);
  ferux::rtp_bytes::writeBig32(&packet[8], ssrc);
  packet.insert(packet.end(), tail.begin(), tail.end());
  return packet;
}

inline uint16_t seqOf(const Bytes& packet) { return ferux::rtp_bytes::readBig16(&packet[2]); }

// An audio frame that carries `packet` whole.
inline Frame rtpFrame(Bytes& packet, FrameFormat format = FRAME_FORMAT_OPUS) {
  Frame frame{};
  frame.format = format;
  frame.payload = packet.data();
  frame.length = static_cast<uint32_t>(packet.size());
  frame.additionalInfo.audio.isRtpPacket = 1;
  frame.additionalInfo.audio.sampleRate = 48000;
  frame.additionalInfo.audio.channels = 2;
  return frame;
}

}  // namespace test
}  // namespace quib_base

#endif  // QUIB_BASE_TEST_AUDIOFRAMESTESTSUPPORT_H_
