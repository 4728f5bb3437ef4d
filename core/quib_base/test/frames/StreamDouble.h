// A media stream's core as the frame objects see it, for the native tests
// and, wrapped, for the script tests: it records what is delivered to it and
// feeds packets to the sink that bound itself to it.
#ifndef QUIB_BASE_TEST_FRAMES_STREAMDOUBLE_H_
#define QUIB_BASE_TEST_FRAMES_STREAMDOUBLE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MediaDefinitions.h"

namespace frames_test {

using Bytes = std::vector<uint8_t>;

// Copies of packets as they arrive, on any thread.
class PacketLog {
 public:
  void add(const ferux::DataPacket& packet) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_packets.emplace_back(packet.data, packet.data + packet.length);
      m_types.push_back(packet.type);
    }
    m_changed.notify_all();
  }
  std::vector<Bytes> packets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
  }
  std::vector<ferux::packetType> types() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_types;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.clear();
    m_types.clear();
  }
  bool waitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_packets.size() >= count; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Bytes> m_packets;            // guarded by m_mutex
  std::vector<ferux::packetType> m_types;  // guarded by m_mutex
};

// A media stream's core as the frame objects see it. As a publisher it
// feeds packets to whatever sink bound itself as its video or audio sink; as
// a subscriber it records what a packetizer delivers and is its own feedback
// source, through which the test sends the subscriber's RTCP.
class StreamDouble : public ferux::MediaSink, public ferux::MediaSource, public ferux::FeedbackSource {
 public:
  StreamDouble() { sink_fb_source_ = this; }

  // Publisher side: one packet to the video or the audio sink; -1 without one.
  int feed(const Bytes& bytes) {
    ferux::MediaSink* sink = videoSink();
    return sink ? sink->deliverVideoData(packetOf(bytes, ferux::VIDEO_PACKET)) : -1;
  }
  int feedAudio(const Bytes& bytes) {
    ferux::MediaSink* sink = audioSink();
    return sink ? sink->deliverAudioData(packetOf(bytes, ferux::AUDIO_PACKET)) : -1;
  }
  ferux::MediaSink* videoSink() {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return video_sink_;
  }
  ferux::MediaSink* audioSink() {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return audio_sink_;
  }
  ferux::MediaSink* eventSink() {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return event_sink_;
  }
  void setFeedbackSinkOfSource(ferux::FeedbackSink* sink) {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    source_fb_sink_ = sink;
  }

  // Subscriber side.
  PacketLog& delivered() { return m_delivered; }
  // The feedback link is read under the Monitor mutex, as a stream does.
  ferux::FeedbackSink* feedbackSink() const {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return fb_sink_;
  }
  int sendFeedback(const Bytes& rtcp) {
    ferux::FeedbackSink* sink = feedbackSink();
    if (!sink) return -1;
    return sink->deliverFeedback(std::make_shared<ferux::DataPacket>(
        2, reinterpret_cast<const char*>(rtcp.data()), static_cast<int>(rtcp.size()), ferux::VIDEO_PACKET));
  }

  int sendPLI() override { return 0; }
  void close() override {}

 private:
  static std::shared_ptr<ferux::DataPacket> packetOf(const Bytes& bytes, ferux::packetType type) {
    return std::make_shared<ferux::DataPacket>(1, reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<int>(bytes.size()), type);
  }
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket>) override { return 0; }
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) override {
    m_delivered.add(*packet);
    return packet->length;
  }
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }

  PacketLog m_delivered;
};

}  // namespace frames_test

#endif  // QUIB_BASE_TEST_FRAMES_STREAMDOUBLE_H_
