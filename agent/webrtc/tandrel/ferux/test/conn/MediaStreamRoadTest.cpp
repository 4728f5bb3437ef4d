// The stream's inbound road and controls on a real worker: routing by SSRC
// with BUNDLE and by the transport's medium without, feedback only to the
// feedback sink (and not at all when switched off), payload types into the
// configured numbering with the marker kept, the controls' statistics and
// metadata, feedback to send whose REMB SSRC list runs past the packet, and
// the packets to send that wait for the worker: all of them leave in order,
// a close drops what still waits, and the connection sends at once what its
// worker hands it (what leaves is seen on a recording transport).
// test-labels: tsan
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "../rtp/GuardedPacket.h"
#include "../thread/Watchdog.h"
#include "ConnTestSupport.h"
#include "Transport.h"
#include "rtp/RtpBytes.h"

namespace ferux_test {
namespace {

using Bytes = std::vector<uint8_t>;
using ferux::DataPacket;
using ferux::MediaStream;

constexpr uint32_t kVideoSource = 0x0000A001;
constexpr uint32_t kAudioSource = 0x0000B001;

// What the stream delivered, tagged by where it went.
class Recorder : public ferux::MediaSink, public ferux::FeedbackSink {
 public:
  struct Item {
    char where;  // 'v'ideo, 'a'udio, 'f'eedback
    Bytes bytes;
  };
  std::vector<Item> items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  void close() override {}

 private:
  int deliverAudioData_(std::shared_ptr<DataPacket> p) override { return record('a', *p); }
  int deliverVideoData_(std::shared_ptr<DataPacket> p) override { return record('v', *p); }
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }
  int deliverFeedback_(std::shared_ptr<DataPacket> p) override { return record('f', *p); }
  int record(char where, const DataPacket& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back({where, Bytes(p.data, p.data + p.length)});
    return p.length;
  }

  std::mutex mutex_;
  std::vector<Item> items_;
};

// A transport that records what its connection sends on it.
class RecordingTransport : public ferux::Transport {
 public:
  explicit RecordingTransport(std::shared_ptr<ferux::Worker> worker)
      : Transport(ferux::VIDEO_TYPE, "video", "c", true, true, {}, ferux::IceConfig(), std::move(worker), nullptr) {}
  std::vector<Bytes> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  void write(char* data, int len) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.emplace_back(data, data + len);
  }
  void onCandidate(const ferux::CandidateInfo&, ferux::IceConnection*) override {}
  void updateIceState(ferux::IceState, ferux::IceConnection*) override {}
  void onIceData(ferux::packetPtr) override {}
  void processLocalSdp(ferux::SdpInfo*) override {}
  void start() override {}
  void close() override {}

 private:
  std::mutex mutex_;
  std::vector<Bytes> sent_;
};

Bytes rtp(uint8_t pt_and_marker, uint32_t ssrc) {
  Bytes packet = {0x80, pt_and_marker, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0xAB};
  ferux::rtp_bytes::writeBig32(&packet[8], ssrc);
  return packet;
}

Bytes rtcp(uint8_t first, uint8_t type, uint32_t sender, uint32_t media) {
  Bytes b = {first, type, 0x00, 0x02};
  for (uint32_t w : {sender, media}) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return b;
}

class MediaStreamRoadTest : public WatchdogTest {
 protected:
  // A stream with its pipeline: configured VP8 96 is the peer's 100, opus
  // 111 the peer's 109. With a connection it runs on the connection's worker.
  std::shared_ptr<MediaStream> makeStream(bool bundle, std::shared_ptr<ferux::WebRtcConnection> connection = nullptr) {
    auto worker = connection ? connection->getWorker() : pools_.worker();
    auto stream = std::make_shared<MediaStream>(worker, connection, "stream", "label", false);
    auto remote = std::make_shared<ferux::SdpInfo>(testCodecs());
    remote->hasAudio = remote->hasVideo = true;
    remote->isBundle = bundle;
    remote->video_ssrc_map["label"] = {kVideoSource};
    remote->audio_ssrc_map["label"] = kAudioSource;
    remote->outInPTMap = {{100, 96}, {109, 111}};
    remote->inOutPTMap = {{96, 100}, {111, 109}};
    onWorker(stream->getWorker(), [&] { stream->setRemoteSdp(remote); });
    stream->setVideoSink(&recorder_);
    stream->setAudioSink(&recorder_);
    stream->setFeedbackSink(&recorder_);
    return stream;
  }

  // Hands each packet to the stream as the connection does, then waits
  // until the worker has run the posted reads.
  void receive(const std::shared_ptr<MediaStream>& stream, const std::vector<Bytes>& packets,
               ferux::packetType type = ferux::VIDEO_PACKET) {
    for (const Bytes& bytes : packets) {
      onWorker(stream->getWorker(), [&] {
        stream->onTransportData(std::make_shared<DataPacket>(0, reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<int>(bytes.size()), type),
                                nullptr);
      });
    }
    onWorker(stream->getWorker(), [] {});
  }

  static nlohmann::json stats(const std::shared_ptr<MediaStream>& stream, bool log_tree = false) {
    return nlohmann::json::parse(onWorker(
        stream->getWorker(), [&] { return (log_tree ? stream->getLogStats() : stream->getStats())->getStats(); }));
  }

  Pools pools_;
  Recorder recorder_;
};

TEST_F(MediaStreamRoadTest, WithBundleRoutesBySsrcAndMapsPayloadTypes) {
  auto stream = makeStream(true);
  const Bytes sr = rtcp(0x80, 200, kAudioSource, 0);
  receive(stream, {
                      rtp(0x80 | 100, kVideoSource),     // VP8 with marker: video sink, PT 96
                      rtp(109, kAudioSource),            // opus: audio sink, PT 111
                      rtp(0x80 | 97, kVideoSource),      // unknown PT: unchanged
                      sr,                                // by its sender: audio sink
                      rtcp(0x80, 203, kVideoSource, 0),  // BYE: no SSRC of interest, dropped
                      rtp(100, 0x0BAD),                  // nobody's SSRC, dropped
                  });
  const auto items = recorder_.items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].where, 'v');
  EXPECT_EQ(items[0].bytes[1], 0x80 | 96);
  EXPECT_EQ(items[1].where, 'a');
  EXPECT_EQ(items[1].bytes[1], 111);
  EXPECT_EQ(items[2].bytes[1], 0x80 | 97);
  EXPECT_EQ(items[3].where, 'a');
  EXPECT_EQ(items[3].bytes, sr);
}

TEST_F(MediaStreamRoadTest, WithoutBundleRoutesByTheMediumOfThePacket) {
  auto stream = makeStream(false);
  const Bytes sr = rtcp(0x80, 200, 0x0C0C, 0);
  receive(stream, {sr, rtp(109, 0x0C0C)}, ferux::AUDIO_PACKET);
  receive(stream, {sr}, ferux::OTHER_PACKET);  // neither medium: dropped
  const auto items = recorder_.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].where, 'a');
  EXPECT_EQ(items[0].bytes, sr);
  EXPECT_EQ(items[1].where, 'a');
  EXPECT_EQ(items[1].bytes[1], 111);
}

TEST_F(MediaStreamRoadTest, FeedbackGoesOnlyToTheFeedbackSinkWhileSwitchedOn) {
  auto stream = makeStream(true);
  const std::vector<Bytes> feedback = {
      rtcp(0x81, 201, 0x0F0F, kVideoSource),  // RR
      rtcp(0x81, 205, 0x0F0F, kVideoSource),  // NACK
      rtcp(0x81, 206, 0x0F0F, kVideoSource),  // PLI
      rtcp(0x84, 206, 0x0F0F, kVideoSource),  // FIR
      rtcp(0x8F, 206, 0x0F0F, kVideoSource),  // REMB
  };
  receive(stream, feedback);
  auto items = recorder_.items();
  ASSERT_EQ(items.size(), feedback.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].where, 'f') << i;
    EXPECT_EQ(items[i].bytes, feedback[i]) << i;
  }
  stream->setFeedbackReports(false, 0);
  receive(stream, feedback);
  EXPECT_EQ(recorder_.items().size(), feedback.size());
  stream->setFeedbackReports(true, 0);
  receive(stream, {feedback[0]});
  EXPECT_EQ(recorder_.items().size(), feedback.size() + 1);
}

TEST_F(MediaStreamRoadTest, PacketsBeforeThePipelineAreDropped) {
  auto stream = std::make_shared<MediaStream>(pools_.worker(), nullptr, "stream", "label", false);
  stream->setVideoSink(&recorder_);
  receive(stream, {rtp(100, 0)});
  EXPECT_TRUE(recorder_.items().empty());
}

// Before CONN_READY the connection routes nothing, RTP or RTCP.
TEST_F(MediaStreamRoadTest, ConnectionThatIsNotReadyDropsEverything) {
  auto connection = pools_.connection("c", false, nullptr);
  auto stream = makeStream(true);
  connection->addMediaStream(stream);
  onWorker(connection->getWorker(), [&] {
    for (const Bytes& bytes : {rtp(100, kVideoSource), rtcp(0x81, 206, 1, kVideoSource)}) {
      connection->onTransportData(std::make_shared<DataPacket>(0, reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<int>(bytes.size()), ferux::VIDEO_PACKET),
                                  nullptr);
    }
  });
  onWorker(stream->getWorker(), [] {});
  EXPECT_TRUE(recorder_.items().empty());
  connection->close();
  onWorker(connection->getWorker(), [] {});
}

TEST_F(MediaStreamRoadTest, ControlsRecordFlagsAndStatisticsWhereTheyBelong) {
  auto stream = makeStream(true);
  stream->muteStream(true, false);
  stream->setSlideShowMode(true);
  stream->setSlideShowMode(true);  // unchanged: nothing more
  stream->setMetadata({{"room", "r1"}, {"agent", "x"}});
  auto tree = stats(stream);
  const auto& audio_node = tree[std::to_string(stream->getAudioSinkSSRC())];
  EXPECT_EQ(audio_node["feruxVideoMute"], 1) << tree;
  EXPECT_EQ(audio_node["feruxAudioMute"], 0) << tree;
  EXPECT_EQ(tree[std::to_string(stream->getVideoSinkSSRC())]["feruxSlideShow"], 1) << tree;
  EXPECT_TRUE(stream->isVideoMuted());
  EXPECT_FALSE(stream->isAudioMuted());
  EXPECT_TRUE(stream->isSlideShowModeEnabled());
  // Metadata goes to the log summary and the log prefix, not to getStats.
  EXPECT_EQ(tree.dump().find("metadata-"), std::string::npos) << tree;
  auto summary = stats(stream, true);
  EXPECT_EQ(summary["metadata-room"], "r1");
  EXPECT_EQ(summary["metadata-agent"], "x");
  EXPECT_EQ(onWorker(stream->getWorker(), [&] { return stream->toLog(); }),
            "id: stream, role:subscriber, agent: x, room: r1, ");

  // Layer choices reach the quality manager, behind the earlier controls.
  stream->setQualityLayer(2, 1);
  EXPECT_EQ(onWorker(stream->getWorker(), [&] { return stream->getQualityManager()->getSpatialLayer(); }), 2);
  EXPECT_EQ(onWorker(stream->getWorker(), [&] { return stream->getQualityManager()->getTemporalLayer(); }), 1);

  // Muting changes nothing on the road.
  receive(stream, {rtp(100, kVideoSource), rtp(109, kAudioSource)});
  EXPECT_EQ(recorder_.items().size(), 2u);
}

// Feedback to send: a REMB whose SSRC count runs past the packet reads only
// the SSRCs inside it. The guard bytes past each packet read as the stray
// words below; as video sources of the stream they would send a packet whose
// reading strayed there. Under ASan such a read aborts as well.
TEST_F(MediaStreamRoadTest, FeedbackToSendReadsOnlyInsideThePacket) {
  auto connection = pools_.connection("c", false, nullptr);
  auto transport = std::make_shared<RecordingTransport>(connection->getWorker());
  connection->setTransport(transport);
  auto stream = makeStream(true, connection);
  constexpr uint32_t kStrayWord = 0xEEEEEEEE;     // guard bytes 4 to 7 of each 8
  constexpr uint32_t kStrayPli = 0x81CE0001;      // guard bytes 0 to 3
  constexpr uint32_t kStrayCutSsrc = 0x0000A0EE;  // the cut SSRC below, ended by a guard byte
  stream->setVideoSourceSSRCList({kVideoSource, kStrayWord, kStrayPli, kStrayCutSsrc});
  const std::vector<Bytes> cases = {
      {0x8F, 0xCE, 0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 0xFF, 0, 0, 0},  // 255 SSRCs, none there
      {0x8F, 0xCE, 0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 0x03, 0, 0, 0, 0, 0, 0xA0},  // one cut
      {0x8F, 0xCE, 0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M'},  // cut before the count
      {0x81, 0xCE, 0x00, 0x02, 0, 0, 0, 1},                             // no media SSRC
  };
  for (const Bytes& bytes : cases) {
    ferux::GuardedPacket guarded(bytes);
    EXPECT_EQ(stream->deliverFeedback(guarded.get()), static_cast<int>(bytes.size()));
  }
  // A REMB that names a video source inside the packet leaves, last.
  Bytes named = {0x8F, 0xCE, 0x00, 0x05, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 0x01, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) named[20 + i] = static_cast<uint8_t>(kVideoSource >> (24 - 8 * i));
  {
    ferux::GuardedPacket guarded(named);
    EXPECT_EQ(stream->deliverFeedback(guarded.get()), static_cast<int>(named.size()));
  }
  // The stream's send task, then the connection's.
  onWorker(stream->getWorker(), [] {});
  onWorker(stream->getWorker(), [] {});
  EXPECT_EQ(transport->sent(), std::vector<Bytes>{named});
}

// Packets handed over while the worker is busy wait in the stream's queue
// and leave in order, each with its payload type in the peer's numbering
// (the outbound pipeline writes the sink SSRC); the connection's write from
// its own worker sends within the same task. What still waits when the
// stream closes never leaves.
TEST_F(MediaStreamRoadTest, PacketsToSendWaitForTheWorkerInOrderAndCloseDropsThem) {
  auto connection = pools_.connection("c", false, nullptr);
  auto transport = std::make_shared<RecordingTransport>(connection->getWorker());
  connection->setTransport(transport);
  auto stream = makeStream(true, connection);
  auto worker = stream->getWorker();
  auto packetOf = [](uint8_t pt_and_marker, uint8_t seq) {
    Bytes b = rtp(pt_and_marker, 0x0000C001);
    b[3] = seq;
    return std::make_shared<DataPacket>(0, reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()),
                                        ferux::VIDEO_PACKET);
  };
  // Payload type with marker, and sequence number, of each packet sent.
  auto sent = [&] {
    std::vector<std::pair<uint8_t, uint8_t>> fields;
    for (const Bytes& b : transport->sent()) fields.emplace_back(b[1], b[3]);
    return fields;
  };

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  worker->task([released] { released.wait(); });
  std::vector<std::pair<uint8_t, uint8_t>> expected;
  for (uint8_t seq = 0; seq < 40; ++seq) {
    const bool marker = seq % 2 == 0;
    stream->deliverVideoData(packetOf(marker ? 0x80 | 96 : 96, seq));
    expected.emplace_back(marker ? 0x80 | 100 : 100, seq);
  }
  release.set_value();
  onWorker(worker, [] {});
  EXPECT_EQ(sent(), expected);

  const std::size_t sent_within_the_task = onWorker(worker, [&] {
    connection->write(packetOf(100, 99));
    return transport->sent().size();
  });
  EXPECT_EQ(sent_within_the_task, expected.size() + 1);

  std::promise<void> release_close;
  std::shared_future<void> close_released = release_close.get_future().share();
  worker->task([close_released, stream] {
    close_released.wait();
    stream->syncClose();
  });
  for (uint8_t seq = 40; seq < 50; ++seq) stream->deliverVideoData(packetOf(96, seq));
  release_close.set_value();
  onWorker(worker, [] {});
  onWorker(worker, [] {});
  EXPECT_EQ(transport->sent().size(), expected.size() + 1);
  connection->close();
  onWorker(worker, [] {});
}

}  // namespace
}  // namespace ferux_test
