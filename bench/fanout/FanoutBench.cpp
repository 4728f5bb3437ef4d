// Fan-out of one published stream to many subscribers through the frame
// objects of glavin, on the real adapter library (korvel over the media
// engine): the cost per forwarded packet and the latency of one hop.
//
//   publisher stand-in -> VideoFrameConstructor -> N x VideoFramePacketizer -> N subscriber stand-ins
//                      -> AudioFrameConstructor -> N x AudioFramePacketizer ->
//
// A hop is the road from the publisher's stream handing a packet to the
// frame constructor (deliverVideoData / deliverAudioData) to one subscriber's
// stream receiving the packetizer's packet. For video it is timed per frame,
// from the frame's last packet in to its last packet (marker bit) out; for
// audio per packet. The stand-in streams only hand packets over and take the
// arrival time: what a connection's own stream adds (its worker, pipeline,
// SRTP and ICE) lies outside the frame objects and is not counted.
//
// Each run plays a real-time clip (video: GStreamer's VP8 at 640x480 and
// 30 frames a second; audio: Opus-sized packets every 20 ms with an audio
// level) and reports, beside Google Benchmark's own columns:
//   cpu_us_per_packet  process CPU time (every thread) / RTP packets forwarded
//   cpu_cores          process CPU time / wall time of the run
//   p50_ms, p99_ms     hop latency over every (frame or packet, subscriber)
//   first_p50_ms       the same for the subscriber served first: the hop
//                      without the wait behind the others in the fan-out
//   forwarded          RTP packets the subscribers received
//   missing            frames or packets a subscriber did not receive
// Run by bench/fanout/run-fanout.sh, which writes the results file.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logger.h>

#include "quib_base/AudioFrameConstructor.h"
#include "quib_base/AudioFramePacketizer.h"
#include "quib_base/VideoFrameConstructor.h"
#include "quib_base/VideoFramePacketizer.h"
#include "test/video/gst_rtp_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kClipSeconds = 10;
constexpr int kVideoFps = 30;
constexpr int kAudioPacketsPerSecond = 50;
constexpr uint32_t kAudioTicksPerPacket = 960;  // 20 ms at 48 kHz
constexpr uint8_t kVp8PayloadType = 100;        // the frame objects' codec table
constexpr uint8_t kOpusPayloadType = 120;
// How long the last frame may take to reach every subscriber.
constexpr auto kDrainLimit = std::chrono::seconds(5);

// Warnings and errors only, as a media server runs: debug lines would cost
// their formatting on the measured road.
const bool kLogging = [] {
  log4cxx::BasicConfigurator::configure();
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
  return true;
}();

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int64_t processCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

uint32_t read32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

bool isRtcp(const ferux::DataPacket& packet) {
  const auto type = static_cast<uint8_t>(packet.data[1]);
  return type >= 200 && type <= 206;
}

// The publisher's stream as the frame constructors see it: it hands each
// packet, copied into a new packet record as a stream's receive path does,
// to the sink bound to it. Feeds on the calling thread.
class PublisherStream : public ferux::MediaSource, public ferux::FeedbackSource {
 public:
  int feedVideo(const Bytes& bytes) {
    ferux::MediaSink* sink = nullptr;
    {
      boost::mutex::scoped_lock lock(monitor_mutex_);
      sink = video_sink_;
    }
    return sink ? sink->deliverVideoData(packetOf(bytes, ferux::VIDEO_PACKET)) : -1;
  }
  int feedAudio(const Bytes& bytes) {
    ferux::MediaSink* sink = nullptr;
    {
      boost::mutex::scoped_lock lock(monitor_mutex_);
      sink = audio_sink_;
    }
    return sink ? sink->deliverAudioData(packetOf(bytes, ferux::AUDIO_PACKET)) : -1;
  }
  int sendPLI() override { return 0; }
  void close() override {}

 private:
  static std::shared_ptr<ferux::DataPacket> packetOf(const Bytes& bytes, ferux::packetType type) {
    return std::make_shared<ferux::DataPacket>(0, reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<int>(bytes.size()), type);
  }
};

// A subscriber's stream as a packetizer sees it: it counts the RTP packets
// it is given and notes the arrival time of each timed one (video: the
// marker packet; audio: every packet) by its RTP time stamp. Sender reports
// are ignored. Written by one thread at a time (the one that delivers
// frames); read after the packetizer is out of the frame source.
class SubscriberStream : public ferux::MediaSink, public ferux::FeedbackSource {
 public:
  struct Arrival {
    uint32_t timestamp;
    int64_t ns;
  };

  SubscriberStream(size_t expected, std::atomic<int64_t>& arrivals) : m_arrivalsOfAll(arrivals) {
    sink_fb_source_ = this;
    m_arrivals.reserve(expected);
  }
  void close() override {}

  int64_t packets() const { return m_packets; }
  const std::vector<Arrival>& arrivals() const { return m_arrivals; }

 private:
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) override {
    return take(*packet, (packet->data[1] & 0x80) != 0);
  }
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) override { return take(*packet, true); }
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }

  int take(const ferux::DataPacket& packet, bool timed) {
    if (packet.length < 12 || isRtcp(packet)) return 0;
    const int64_t ns = nowNs();
    ++m_packets;
    // The reserved room holds every expected arrival: no allocation here.
    if (timed && m_arrivals.size() < m_arrivals.capacity()) {
      m_arrivals.push_back({read32(reinterpret_cast<const uint8_t*>(packet.data) + 4), ns});
      m_arrivalsOfAll.fetch_add(1, std::memory_order_release);
    }
    return packet.length;
  }

  std::atomic<int64_t>& m_arrivalsOfAll;  // not owned: the run's count over all subscribers
  int64_t m_packets = 0;
  std::vector<Arrival> m_arrivals;
};

// One timed unit of the clip: the packets of one video frame, or one audio
// packet, fed back to back.
struct Unit {
  uint32_t timestamp;
  std::vector<Bytes> packets;
};

// The VP8 clip, grouped by frame (empty when GStreamer failed).
const std::vector<Unit>& videoClip() {
  static const std::vector<Unit> clip = [] {
    const webrtc::test::GstRtpFixture fixture = webrtc::test::MakeGstRtpFixture(
        "videotestsrc num-buffers=" + std::to_string(kClipSeconds * kVideoFps) +
            " pattern=smpte ! video/x-raw,width=640,height=480,framerate=30/1 ! "
            "vp8enc deadline=1 target-bitrate=1000000 keyframe-max-dist=9999",
        "rtpvp8pay pt=" + std::to_string(kVp8PayloadType) + " ssrc=4660 mtu=1200 picture-id-mode=15-bit");
    std::vector<Unit> units;
    for (const Bytes& packet : fixture.packets) {
      const uint32_t timestamp = read32(packet.data() + 4);
      if (units.empty() || units.back().timestamp != timestamp) units.push_back({timestamp, {}});
      units.back().packets.push_back(packet);
    }
    return units;
  }();
  return clip;
}

// Opus-sized packets (100 payload bytes) with the client-to-mixer audio
// level (id 1, one-byte header extension), which the constructor reads.
const std::vector<Unit>& audioClip() {
  static const std::vector<Unit> clip = [] {
    std::vector<Unit> units;
    for (int n = 0; n < kClipSeconds * kAudioPacketsPerSecond; ++n) {
      const uint16_t seq = static_cast<uint16_t>(1000 + n);
      const uint32_t timestamp = 48000 + static_cast<uint32_t>(n) * kAudioTicksPerPacket;
      Bytes packet = {0x90,
                      kOpusPayloadType,
                      static_cast<uint8_t>(seq >> 8),
                      static_cast<uint8_t>(seq),
                      static_cast<uint8_t>(timestamp >> 24),
                      static_cast<uint8_t>(timestamp >> 16),
                      static_cast<uint8_t>(timestamp >> 8),
                      static_cast<uint8_t>(timestamp),
                      0x00,
                      0x00,
                      0x56,
                      0x78,  // SSRC
                      0xBE,
                      0xDE,
                      0x00,
                      0x01,  // one-byte extension block, one word
                      0x10,
                      static_cast<uint8_t>(0x80 | (n % 60)),
                      0x00,
                      0x00};
      packet.resize(packet.size() + 100, static_cast<uint8_t>(n));
      units.push_back({timestamp, {std::move(packet)}});
    }
    return units;
  }();
  return clip;
}

int64_t percentile(std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t rank = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)];
}

// What the run measured, for the counters.
struct Outcome {
  int64_t cpuNs = 0;
  int64_t wallNs = 0;
  int64_t forwarded = 0;
  int64_t missing = 0;
  std::vector<int64_t> latenciesNs;
  std::vector<int64_t> firstLatenciesNs;  // of the subscriber that the frame source serves first
};

// Plays `clip` in real time through `feed`, waits until every subscriber
// has every timed unit (or the drain limit passed) and gathers the figures.
// `feed` hands one packet to the publisher stream.
template <typename Feed>
Outcome play(const std::vector<Unit>& clip, std::chrono::nanoseconds period,
             const std::vector<std::unique_ptr<SubscriberStream>>& subscribers, std::atomic<int64_t>& arrivals,
             Feed feed) {
  std::vector<int64_t> fedNs(clip.size());
  const int64_t cpuStart = processCpuNs();
  const Clock::time_point start = Clock::now();
  for (size_t i = 0; i < clip.size(); ++i) {
    std::this_thread::sleep_until(start + period * i);
    const std::vector<Bytes>& packets = clip[i].packets;
    for (size_t k = 0; k + 1 < packets.size(); ++k) feed(packets[k]);
    fedNs[i] = nowNs();  // the unit is complete with its last packet
    feed(packets.back());
  }
  const auto expected = static_cast<int64_t>(clip.size() * subscribers.size());
  const Clock::time_point limit = Clock::now() + kDrainLimit;
  while (arrivals.load(std::memory_order_acquire) < expected && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Outcome outcome;
  outcome.cpuNs = processCpuNs() - cpuStart;
  outcome.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();

  // The senders keep the distance between time stamps: a unit is found by
  // its time stamp relative to the first one.
  std::unordered_map<uint32_t, size_t> unitAt;
  for (size_t i = 0; i < clip.size(); ++i) unitAt[clip[i].timestamp - clip.front().timestamp] = i;
  outcome.latenciesNs.reserve(static_cast<size_t>(expected));
  for (const auto& subscriber : subscribers) {
    outcome.forwarded += subscriber->packets();
    const auto& got = subscriber->arrivals();
    outcome.missing += static_cast<int64_t>(clip.size()) - static_cast<int64_t>(got.size());
    for (const auto& arrival : got) {
      const auto unit = unitAt.find(arrival.timestamp - got.front().timestamp);
      if (unit == unitAt.end()) continue;
      outcome.latenciesNs.push_back(arrival.ns - fedNs[unit->second]);
      if (subscriber == subscribers.front()) outcome.firstLatenciesNs.push_back(outcome.latenciesNs.back());
    }
  }
  std::sort(outcome.latenciesNs.begin(), outcome.latenciesNs.end());
  std::sort(outcome.firstLatenciesNs.begin(), outcome.firstLatenciesNs.end());
  return outcome;
}

void report(benchmark::State& state, Outcome& outcome) {
  state.SetIterationTime(static_cast<double>(outcome.wallNs) / 1e9);
  auto& counters = state.counters;
  counters["cpu_us_per_packet"] =
      outcome.forwarded ? static_cast<double>(outcome.cpuNs) / 1e3 / static_cast<double>(outcome.forwarded) : 0;
  counters["cpu_cores"] = static_cast<double>(outcome.cpuNs) / static_cast<double>(outcome.wallNs);
  counters["p50_ms"] = static_cast<double>(percentile(outcome.latenciesNs, 0.50)) / 1e6;
  counters["p99_ms"] = static_cast<double>(percentile(outcome.latenciesNs, 0.99)) / 1e6;
  counters["first_p50_ms"] = static_cast<double>(percentile(outcome.firstLatenciesNs, 0.50)) / 1e6;
  counters["forwarded"] = static_cast<double>(outcome.forwarded);
  counters["missing"] = static_cast<double>(outcome.missing);
}

std::vector<std::unique_ptr<SubscriberStream>> makeSubscribers(int count, size_t expected,
                                                               std::atomic<int64_t>& arrivals) {
  std::vector<std::unique_ptr<SubscriberStream>> subscribers;
  for (int i = 0; i < count; ++i) subscribers.push_back(std::make_unique<SubscriberStream>(expected, arrivals));
  return subscribers;
}

void VideoFanout(benchmark::State& state) {
  const std::vector<Unit>& clip = videoClip();
  if (clip.empty()) {
    state.SkipWithError("GStreamer made no VP8 clip");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int64_t> arrivals{0};
    // The streams outlive the frame objects bound to them.
    PublisherStream publisher;
    auto subscribers = makeSubscribers(count, clip.size(), arrivals);
    auto constructor = std::make_unique<quib_base::VideoFrameConstructor>(nullptr, 0);
    constructor->bindTransport(&publisher, nullptr);
    std::vector<std::unique_ptr<quib_base::VideoFramePacketizer>> packetizers;
    for (auto& subscriber : subscribers) {
      quib_base::VideoFramePacketizer::Config config;  // as the relay makes them: no RED, no FEC
      packetizers.push_back(std::make_unique<quib_base::VideoFramePacketizer>(config));
      packetizers.back()->bindTransport(subscriber.get());
      constructor->addVideoDestination(packetizers.back().get());
    }

    Outcome outcome = play(clip, std::chrono::nanoseconds(1000000000 / kVideoFps), subscribers, arrivals,
                           [&](const Bytes& packet) { publisher.feedVideo(packet); });

    for (auto& packetizer : packetizers) constructor->removeVideoDestination(packetizer.get());
    publisher.setVideoSink(nullptr);
    publisher.setEventSink(nullptr);
    constructor.reset();
    packetizers.clear();
    report(state, outcome);
  }
}

void AudioFanout(benchmark::State& state) {
  const std::vector<Unit>& clip = audioClip();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int64_t> arrivals{0};
    PublisherStream publisher;
    auto subscribers = makeSubscribers(count, clip.size(), arrivals);
    auto constructor = std::make_unique<quib_base::AudioFrameConstructor>();
    constructor->bindTransport(&publisher, nullptr);
    std::vector<std::unique_ptr<quib_base::AudioFramePacketizer>> packetizers;
    for (auto& subscriber : subscribers) {
      quib_base::AudioFramePacketizer::Config config{"", 0xFFFFFFFF};  // no MID
      packetizers.push_back(std::make_unique<quib_base::AudioFramePacketizer>(config));
      packetizers.back()->bindTransport(subscriber.get());
      constructor->addAudioDestination(packetizers.back().get());
    }

    Outcome outcome = play(clip, std::chrono::nanoseconds(1000000000 / kAudioPacketsPerSecond), subscribers, arrivals,
                           [&](const Bytes& packet) { publisher.feedAudio(packet); });

    for (auto& packetizer : packetizers) constructor->removeAudioDestination(packetizer.get());
    publisher.setAudioSink(nullptr);
    publisher.setEventSink(nullptr);
    constructor.reset();
    packetizers.clear();  // an audio packetizer leaves its stream's feedback link: streams still here
    report(state, outcome);
  }
}

// One real-time run per subscriber count: each lasts the clip's length.
BENCHMARK(VideoFanout)->Arg(10)->Arg(50)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(AudioFanout)->Arg(10)->Arg(50)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
