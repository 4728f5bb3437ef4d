// Per-packet cost of the audio frame road: a publisher's packet through the
// constructor (payload-type lookup, audio-level walk, fan-out) and a frame
// through the packetizer and its sender back to a subscriber's sink.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "quib_base/AudioFrameConstructor.h"
#include "quib_base/AudioFramePacketizer.h"

namespace {

// A stream stand-in that counts what it is given.
class CountingStream : public ferux::MediaSink, public ferux::MediaSource, public ferux::FeedbackSource {
 public:
  // The stream is its own feedback source, so a packetizer bound to it finds one through the sink.
  CountingStream() { sink_fb_source_ = this; }
  ferux::MediaSink* audioSink() {
    // The sink pointer is shared state of the base class, read under that class's own mutex.
    boost::mutex::scoped_lock lock(monitor_mutex_);
    return audio_sink_;
  }
  void close() override {}
  int sendPLI() override { return 0; }
  int64_t packets = 0;

 private:
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) override {
    ++packets;
    return packet->length;
  }
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket>) override { return 0; }
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }
};

class CountingDestination : public quib_base::FrameDestination {
 public:
  void onFrame(const quib_base::Frame& frame) override { bytes += frame.length; }
  int64_t bytes = 0;
};

// Opus, one-byte extension block with an element of id 2 before the level.
const uint8_t kPacket[] = {0x90, 120,  0x00, 0x01, 0,    0,    0x03, 0xC0, 0x11, 0x22, 0x33, 0x44, 0xBE, 0xDE,
                           0x00, 0x02, 0x21, 0x01, 0x02, 0x10, 0x85, 0x00, 0x00, 0x00, 1,    2,    3,    4,
                           5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,   16};

void ConstructorPacketToFrame(benchmark::State& state) {
  // Declared before the constructor, so the stream is destroyed after the object bound to it.
  CountingStream publisher;
  quib_base::AudioFrameConstructor constructor;
  CountingDestination dest;
  constructor.bindTransport(&publisher, nullptr);
  constructor.addAudioDestination(&dest);
  // One packet is built up front and delivered in every iteration, which keeps its allocation out
  // of the timed loop.
  auto packet = std::make_shared<ferux::DataPacket>(0, reinterpret_cast<const char*>(kPacket),
                                                    static_cast<int>(sizeof(kPacket)), ferux::VIDEO_PACKET);
  // Fetched after bindTransport(), which sets the sink, and before the loop, so the lock is not
  // part of the measured time.
  ferux::MediaSink* sink = publisher.audioSink();
  for (auto _ : state) benchmark::DoNotOptimize(sink->deliverAudioData(packet));
  state.SetItemsProcessed(state.iterations());
  // dest is destroyed before the constructor, which would otherwise still hold a pointer to it.
  constructor.removeAudioDestination(&dest);
}
BENCHMARK(ConstructorPacketToFrame);

void PacketizerFrameToSink(benchmark::State& state) {
  CountingStream subscriber;
  quib_base::AudioFramePacketizer::Config config{"", 0xFFFFFFFF};
  quib_base::AudioFramePacketizer packetizer(config);
  packetizer.bindTransport(&subscriber);
  // A writable copy, since the loop patches the sequence number in place.
  uint8_t packet[sizeof(kPacket)];
  std::memcpy(packet, kPacket, sizeof(kPacket));
  quib_base::Frame frame{};
  frame.format = quib_base::FRAME_FORMAT_OPUS;
  frame.payload = packet;
  frame.length = sizeof(packet);
  // The payload is a whole RTP packet, header included, not bare Opus data.
  frame.additionalInfo.audio.isRtpPacket = 1;
  uint16_t seq = 0;
  for (auto _ : state) {
    // Each frame carries the next sequence number in network byte order: 258 is written as 1, 2.
    // After 65535 it wraps to 0, as RTP numbers do.
    ++seq;
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    packetizer.onFrame(frame);
  }
  // Counts the packets that reached the sink, not the iterations, so a frame that sends nothing
  // does not raise the reported rate.
  state.SetItemsProcessed(subscriber.packets);
}
BENCHMARK(PacketizerFrameToSink);

}  // namespace
