// The packet road between two connections back to back over real libnice
// agents, DTLS and SRTP on 127.0.0.1: media given to A's stream reaches the
// sink bound to B's stream, B's feedback reaches A's feedback sink, compound
// RTCP is split into exact blocks, REMB is consumed, MID and MID:RID bind
// SSRCs (Chromium header layouts), and malformed packets are dropped while
// the next valid one still routes (guarded buffers: under ASan any read past
// the datagram aborts).
// test-labels: tsan
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../rtp/GuardedPacket.h"
#include "../sdp/SdpTestSupport.h"
#include "../thread/Watchdog.h"
#include "ConnTestSupport.h"

namespace ferux_test {
namespace {

using Bytes = std::vector<uint8_t>;
using ferux::CONN_GATHERED;
using ferux::CONN_READY;
using ferux::CONN_SDP_PROCESSED;

constexpr uint8_t kVp8A = 100;  // A's configured VP8; B configures 96
constexpr uint8_t kVp8B = 96;

// Records what a stream delivers to a frame object, in order.
class PacketSink : public ferux::MediaSink {
 public:
  struct Packet {
    Bytes bytes;
    bool video;
  };

  // Waits until `count` packets have arrived (or `limit` has passed).
  std::vector<Packet> waitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return packets_.size() >= count; });
    return packets_;
  }
  std::vector<Packet> packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }
  void close() override {}

 private:
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) override { return record(*packet, false); }
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket> packet) override { return record(*packet, true); }
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }

  int record(const ferux::DataPacket& packet, bool video) {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back({Bytes(packet.data, packet.data + packet.length), video});
    cv_.notify_all();
    return packet.length;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Packet> packets_;
};

// A feedback sink that can also wait.
class WaitingFeedback : public ferux::FeedbackSink {
 public:
  std::vector<Bytes> waitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return packets_.size() >= count; });
    return packets_;
  }

 private:
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.emplace_back(packet->data, packet->data + packet->length);
    cv_.notify_all();
    return packet->length;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Bytes> packets_;
};

ferux::RtpMap codec(uint32_t pt, const char* name, uint32_t rate, ferux::MediaType media) {
  ferux::RtpMap map;
  map.payload_type = pt;
  map.encoding_name = name;
  map.clock_rate = rate;
  map.media_type = media;
  if (media == ferux::AUDIO_TYPE) map.channels = 2;
  if (std::string(name) == "VP8") map.feedback_types = {"nack", "nack pli", "ccm fir", "goog-remb"};
  return map;
}

std::vector<ferux::RtpMap> codecs(uint32_t vp8) {
  return {codec(vp8, "VP8", 90000, ferux::VIDEO_TYPE), codec(116, "red", 90000, ferux::VIDEO_TYPE),
          codec(111, "opus", 48000, ferux::AUDIO_TYPE)};
}

// The ids Chromium offers (test/sdp/data/simulcast.sdp).
std::vector<ferux::ExtMap> chromiumExtensions() {
  return {ferux::ExtMap(2, "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"),
          ferux::ExtMap(3, "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"),
          ferux::ExtMap(4, "urn:ietf:params:rtp-hdrext:sdes:mid"),
          ferux::ExtMap(10, "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id")};
}

struct Stream {
  std::shared_ptr<ferux::MediaStream> core;
  PacketSink sink;
  WaitingFeedback feedback;
};

// One connection with its streams; each stream has a sink for audio and
// video and a feedback sink.
struct Peer {
  Peer(Pools& pools, const std::string& id, uint32_t vp8) {
    connection = pools.connection(id, false, &events, codecs(vp8), chromiumExtensions());
  }
  ~Peer() {
    connection->setWebRtcConnectionEventListener(nullptr);
    for (auto& stream : streams) stream->core->close();
    connection->close();
    onWorker(connection->getWorker(), [] {});
  }

  Stream& add(const std::string& stream_id, const std::string& label) {
    streams.push_back(std::make_unique<Stream>());
    Stream& s = *streams.back();
    s.core = std::make_shared<ferux::MediaStream>(connection->getWorker(), connection, stream_id, label, false);
    s.core->setVideoSink(&s.sink);
    s.core->setAudioSink(&s.sink);
    s.core->setFeedbackSink(&s.feedback);
    connection->addMediaStream(s.core);
    onWorker(connection->getWorker(), [] {});
    return s;
  }

  // Runs f on the connection's worker (where the routing runs) and waits.
  template <typename F>
  void onConnectionWorker(F f) {
    onWorker(connection->getWorker(), std::move(f));
  }

  EventRecorder events;
  std::shared_ptr<ferux::WebRtcConnection> connection;
  std::vector<std::unique_ptr<Stream>> streams;
};

const auto* const kSharedPools = ::testing::AddGlobalTestEnvironment(new SharedPools);

uint32_t word(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void putWord(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::shared_ptr<ferux::DataPacket> packetOf(const Bytes& bytes, ferux::packetType type = ferux::VIDEO_PACKET) {
  return std::make_shared<ferux::DataPacket>(0, reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), type);
}

// A's stream (label "shared") is the offerer's; B's stream of the same label
// finds A's sink SSRCs as its sources in the offer. Both bundled.
class ConnectionRoadTest : public WatchdogTest {
 protected:
  void connect(bool bundle = true) {
    ASSERT_TRUE(a_.connection->createOffer(true, true, bundle));
    auto offer = a_.events.waitFor(CONN_GATHERED);
    ASSERT_TRUE(offer);
    offer_ = offer->message;
    // Our own offer names no extensions; a browser's names Chromium's.
    for (const char* mid : {"a=mid:audio\n", "a=mid:video\n"}) {
      std::string lines = mid;
      for (const auto& ext : chromiumExtensions()) {
        lines += "a=extmap:" + std::to_string(ext.value) + " " + ext.uri + "\n";
      }
      const size_t at = offer_.find(mid);  // an offer without bundle names no MIDs
      if (at != std::string::npos) offer_.replace(at, std::strlen(mid), lines);
    }
    // As a browser sends it: CRLF text.
    std::string crlf;
    for (char c : offer_) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    offer_ = crlf;
    b_.connection->setRemoteSdp(offer_, b_.streams.front()->core->getId());
    ASSERT_TRUE(b_.events.waitFor(CONN_SDP_PROCESSED));
    auto answer = b_.events.waitFor(CONN_GATHERED);
    ASSERT_TRUE(answer);
    a_.connection->setRemoteSdp(answer->message, a_.streams.front()->core->getId());
    ASSERT_TRUE(a_.events.waitFor(CONN_READY)) << "A never ready";
    ASSERT_TRUE(b_.events.waitFor(CONN_READY)) << "B never ready";
  }

  Peer a_{SharedPools::pools(), "A", kVp8A};
  Peer b_{SharedPools::pools(), "B", kVp8B};
  std::string offer_;
};

class BackToBackTest : public ConnectionRoadTest {
 protected:
  void SetUp() override { setUp(true); }
  void setUp(bool bundle) {
    a_.add("a", "shared");
    b_.add("b", "shared");
    connect(bundle);
    // The key-frame requests of CONN_READY are posted to the streams: let
    // them leave before the sources change.
    a().feedback.waitFor(1);
    b().feedback.waitFor(1);
    // B's stream takes A's sink SSRCs as its sources, as the script layer
    // sets them from the publisher's SSRC maps.
    b().core->setVideoSourceSSRCList({a().core->getVideoSinkSSRC()});
    b().core->setAudioSourceSSRC(a().core->getAudioSinkSSRC());
  }
  Stream& a() { return *a_.streams.front(); }
  Stream& b() { return *b_.streams.front(); }
};

TEST_F(BackToBackTest, ReadyStreamsAskTheirFeedbackSinkForAKeyFrame) {
  for (Stream* s : {&a(), &b()}) {
    const auto pli = s->feedback.waitFor(1);
    ASSERT_EQ(pli.size(), 1u);
    ASSERT_EQ(pli[0].size(), 12u);
    EXPECT_EQ(Bytes(pli[0].begin(), pli[0].begin() + 4), (Bytes{0x81, 0xCE, 0x00, 0x02}));
  }
  // Sender: the video source (B's was still the default then); media
  // source: the video sink.
  const auto pli = b().feedback.waitFor(1);
  EXPECT_EQ(word(pli[0], 4), ferux::kDefaultVideoSinkSSRC);
  EXPECT_EQ(word(pli[0], 8), b().core->getVideoSinkSSRC());
}

TEST_F(BackToBackTest, VideoArrivesInOrderWithThePeersNumberingAndTheSendersSinkSsrc) {
  constexpr int kPackets = 200;
  for (int i = 0; i < kPackets; ++i) {
    Bytes rtp = {
        0x80,
        static_cast<uint8_t>((i % 10 == 9 ? 0x80 : 0) | kVp8A),  // marker on every tenth
        static_cast<uint8_t>((1000 + i) >> 8),
        static_cast<uint8_t>(1000 + i),
        0x00,
        0x01,
        0x00,
        static_cast<uint8_t>(i / 10),  // time stamp per frame
        0xDE,
        0xAD,
        0xBE,
        0xEF,  // replaced by A's sink SSRC
        0x90,
        0x80,
        static_cast<uint8_t>(i),
        0x9D,  // VP8 descriptor (X, S; I: picture id), data
        static_cast<uint8_t>(i),
        0x55,
        0xAA,
    };
    EXPECT_EQ(a().core->deliverVideoData(packetOf(rtp)), static_cast<int>(rtp.size()));
  }
  const auto got = b().sink.waitFor(kPackets);
  ASSERT_EQ(got.size(), static_cast<size_t>(kPackets));
  const uint32_t a_sink = a().core->getVideoSinkSSRC();
  for (int i = 0; i < kPackets; ++i) {
    const Bytes& p = got[i].bytes;
    ASSERT_EQ(p.size(), 19u) << i;
    EXPECT_TRUE(got[i].video) << i;
    EXPECT_EQ(p[1], (i % 10 == 9 ? 0x80 : 0) | kVp8B) << i;
    EXPECT_EQ((p[2] << 8) | p[3], 1000 + i) << i;
    EXPECT_EQ(word(p, 8), a_sink) << i;
    EXPECT_EQ(p[14], i & 0xFF) << i;
  }
  EXPECT_TRUE(a().sink.packets().empty());
}

// One received packet for two streams of the same source: each delivers it
// in its own numbering, so neither works on the packet the other maps. The
// two numberings are chosen so that a packet shared in place comes out
// wrong for the second stream to map it, whichever goes first.
TEST_F(BackToBackTest, OnePacketReachesTwoStreamsOfItsSourceEachInItsOwnNumbering) {
  Stream& second = b_.add("b2", "other");
  const uint32_t source = a().core->getVideoSinkSSRC();
  b_.onConnectionWorker([&] {
    auto numbered = [&](std::map<uint32_t, uint32_t> peer_to_ours) {
      auto sdp = b_.connection->getRemoteSdpInfoCopy();
      for (const auto& [peer, ours] : peer_to_ours) sdp->outInPTMap[peer] = ours;
      return sdp;
    };
    b().core->setRemoteSdp(numbered({{kVp8A, 97}, {98, 101}}));
    second.core->setRemoteSdp(numbered({{kVp8A, 98}, {97, 100}}));
    for (Stream* s : {&b(), &second}) s->core->setVideoSourceSSRCList({source});
  });
  const Bytes rtp = {0x80, kVp8A, 0x00, 0x07, 0, 0, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF, 0x10, 0x42};
  a().core->deliverVideoData(packetOf(rtp));
  const auto first_got = b().sink.waitFor(1);
  const auto second_got = second.sink.waitFor(1);
  ASSERT_EQ(first_got.size(), 1u);
  ASSERT_EQ(second_got.size(), 1u);
  EXPECT_EQ(first_got[0].bytes[1], 97);
  EXPECT_EQ(second_got[0].bytes[1], 98);
  Bytes rest = first_got[0].bytes;
  rest[1] = second_got[0].bytes[1];
  EXPECT_EQ(rest, second_got[0].bytes);
  EXPECT_EQ(word(rest, 8), source);
}

TEST_F(BackToBackTest, ReceiverReportNackAndPliFromThePeerReachOnlyTheFeedbackSink) {
  a().feedback.waitFor(1);                                      // the key-frame request of CONN_READY
  const uint32_t about = a().core->getVideoSinkSSRC();          // B's source
  Bytes rr = {0x81, 0xC9, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01};  // RR with one report block
  rr.resize(32, 0);
  putWord(rr, 8, about);
  Bytes nack = {0x81, 0xCD, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0x03, 0xE8, 0x00, 0x05};
  putWord(nack, 8, about);
  Bytes pli = {0x81, 0xCE, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0};
  putWord(pli, 8, about);
  for (const Bytes& fb : {rr, nack, pli}) {
    EXPECT_EQ(b().core->deliverFeedback(packetOf(fb)), static_cast<int>(fb.size()));
  }
  const auto got = a().feedback.waitFor(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], rr);
  EXPECT_EQ(got[2], nack);
  EXPECT_EQ(got[3], pli);
  EXPECT_TRUE(a().sink.packets().empty());
  EXPECT_EQ(b().feedback.waitFor(2, 200ms).size(), 1u);  // B's own sink saw nothing of it
}

TEST_F(BackToBackTest, CompoundRtcpIsSplitIntoExactBlocksAndRembIsConsumed) {
  a().feedback.waitFor(1);
  const uint32_t a_stream = a().core->getVideoSinkSSRC();  // A's source and sink alike
  Bytes sr = {0x80, 0xC8, 0x00, 0x06};                     // SR without report blocks: 28 bytes
  sr.resize(28, 0x11);
  putWord(sr, 4, a_stream);
  Bytes nack = {0x81, 0xCD, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x00};
  putWord(nack, 8, a_stream);
  Bytes remb = {0x8F, 0xCE, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                'R',  'E',  'M',  'B',  0x01, 0x0A, 0x00, 0x00, 0,    0,    0,    0};
  putWord(remb, 20, a_stream);
  Bytes pli = {0x81, 0xCE, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0};
  putWord(pli, 8, a_stream);
  Bytes compound;
  for (const Bytes* block : {&sr, &nack, &remb, &pli}) compound.insert(compound.end(), block->begin(), block->end());
  b_.connection->write(packetOf(compound));

  const auto feedback = a().feedback.waitFor(3);
  ASSERT_EQ(feedback.size(), 3u);
  EXPECT_EQ(feedback[1], nack);
  EXPECT_EQ(feedback[2], pli);
  const auto media = a().sink.waitFor(1);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].bytes, sr);  // the sender report goes by its sender, to the video sink
  EXPECT_EQ(a().feedback.waitFor(4, 300ms).size(), 3u) << "the REMB reached a stream";
}

// A FIR names the streams it asks for in its entries, its media source SSRC
// 0 (GStreamer's RTP session sends it so): routed by the entries.
TEST_F(BackToBackTest, FirGoesToTheStreamThatAnEntryNames) {
  a().feedback.waitFor(1);
  const uint32_t a_stream = a().core->getVideoSinkSSRC();
  auto fir = [](std::vector<uint32_t> entries) {
    Bytes b = {0x84, 0xCE, 0x00, static_cast<uint8_t>(2 + 2 * entries.size()), 0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0};
    for (uint32_t ssrc : entries) {
      b.resize(b.size() + 8, 0);
      putWord(b, b.size() - 8, ssrc);
      b[b.size() - 4] = 0x07;  // sequence number
    }
    return b;
  };
  const Bytes forA = fir({a_stream});
  const Bytes secondEntry = fir({0x0BADBEEF, a_stream});
  const Bytes forNobody = fir({0x0BADBEEF});
  const Bytes noEntry = fir({});
  for (const Bytes* block : {&forNobody, &noEntry, &forA, &secondEntry}) b_.connection->write(packetOf(*block));

  const auto got = a().feedback.waitFor(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], forA);
  EXPECT_EQ(got[2], secondEntry);
  EXPECT_EQ(a().feedback.waitFor(4, 300ms).size(), 3u) << "a FIR for no stream of A arrived";
}

// 194 to 223 is RTCP, 193 and 224 are RTP (straight into A's routing).
TEST_F(BackToBackTest, TheSecondByteTellsRtcpFromRtp) {
  const uint32_t ssrc = a().core->getVideoSinkSSRC();
  auto transport = a_.connection->getVideoTransport();
  for (uint8_t second : {193, 194, 223, 224}) {
    Bytes p = {0x80, second, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    putWord(p, 4, ssrc);  // an RTCP sender
    putWord(p, 8, ssrc);  // an RTP SSRC
    a_.onConnectionWorker([&] { a_.connection->onTransportData(packetOf(p), transport.get()); });
  }
  // The two RTP packets reach the video sink; the RTCP blocks, of no
  // feedback type, carry no SSRC the stream knows.
  const auto got = a().sink.waitFor(3, 300ms);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes[1], 193);
  EXPECT_EQ(got[1].bytes[1], 224);
}

// Video rate control 1 stops video for good (key-frame requests for the
// video source included) while audio flows; slide-show mode lifts it.
TEST_F(BackToBackTest, RateControlOfOneStopsVideoButNotAudio) {
  b().feedback.waitFor(1);
  auto video = [](uint16_t seq) {
    return Bytes{0x80, kVp8A, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 1, 0, 0, 0, 0, 0x10};
  };
  const Bytes audio = {0x80, 111, 0x00, 0x07, 0, 0, 0, 1, 0, 0, 0, 0, 0xFC};

  a().core->setFeedbackReports(true, 1);
  a().core->deliverVideoData(packetOf(video(1)));
  EXPECT_EQ(a().core->sendPLI(), 12);
  a().core->deliverAudioData(packetOf(audio, ferux::AUDIO_PACKET));  // as an audio packetizer types it
  auto got = b().sink.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].video);
  EXPECT_EQ(b().feedback.waitFor(2, 300ms).size(), 1u) << "a PLI for the video source left";

  // Rate control off again: feedback for video passes, video stays off.
  a().core->setFeedbackReports(true, 0);
  a().core->sendPLI();
  a().core->deliverVideoData(packetOf(video(2)));
  ASSERT_EQ(b().feedback.waitFor(2).size(), 2u);
  EXPECT_EQ(b().sink.waitFor(2, 300ms).size(), 1u) << "video came back";
}

TEST_F(BackToBackTest, InSlideShowModeRateControlLetsVideoPass) {
  a().core->setSlideShowMode(true);
  a().core->setFeedbackReports(true, 1);
  a().core->deliverVideoData(packetOf({0x80, kVp8A, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0x10}));
  const auto got = b().sink.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].video);
}

// A packet of component -1 ends sending for good; receiving goes on.
TEST_F(BackToBackTest, EndOfSendingMarkStopsSendingButNotReceiving) {
  auto mark = packetOf({0x80, kVp8A, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0x10});
  mark->comp = -1;
  a().core->deliverVideoData(mark);
  a().core->deliverVideoData(packetOf({0x80, kVp8A, 0x00, 0x02, 0, 0, 0, 1, 0, 0, 0, 0, 0x10}));
  EXPECT_TRUE(b().sink.waitFor(1, 300ms).empty());
  EXPECT_FALSE(onWorker(a_.connection->getWorker(), [&] { return a().core->isRunning(); }));

  a().core->setVideoSourceSSRCList({b().core->getVideoSinkSSRC()});
  b().core->deliverVideoData(packetOf({0x80, kVp8B, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0x10}));
  const auto got = a().sink.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes[1], kVp8A);  // B's 96 is A's 100
}

// Once the connection is closed, or has failed (here: a remote SDP that
// clears the ICE credentials, which does not parse), nothing given to it to
// write leaves: neither through the stream's pipeline nor handed to the
// connection.
class WriteAfterEndTest : public BackToBackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WriteAfterEndTest, NothingLeavesOnceClosedOrFailed) {
  const bool close = GetParam();
  Bytes rtp = {0x80, kVp8A, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0x10};
  a().core->deliverVideoData(packetOf(rtp));
  ASSERT_EQ(b().sink.waitFor(1).size(), 1u) << "the road works before";
  if (close) {
    a_.connection->close();
  } else {
    a_.connection->setRemoteSdp(
        "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=ice-ufrag:\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ice-ufrag:\r\n",
        "a");
    ASSERT_TRUE(a_.events.waitFor(ferux::CONN_FAILED));
  }
  a_.onConnectionWorker([] {});
  rtp[3] = 2;
  a().core->deliverVideoData(packetOf(rtp));
  a_.connection->write(packetOf(rtp));
  EXPECT_EQ(b().sink.waitFor(2, 300ms).size(), 1u);
  EXPECT_EQ(a_.connection->getCurrentState(), close ? ferux::CONN_FINISHED : ferux::CONN_FAILED);
}

INSTANTIATE_TEST_SUITE_P(CloseAndFailure, WriteAfterEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Closed" : "Failed"; });

class NoBundleTest : public BackToBackTest {
 protected:
  void SetUp() override { setUp(false); }
};

// Without bundle each medium has its transport: audio leaves on the audio
// one and reaches the audio sink, video the video sink.
TEST_F(NoBundleTest, EachMediumTakesItsOwnTransport) {
  ASSERT_TRUE(a_.connection->getAudioTransport());
  a().core->deliverAudioData(packetOf({0x80, 111, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0xFC}, ferux::AUDIO_PACKET));
  a().core->deliverVideoData(packetOf({0x80, kVp8A, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0x10}));
  auto got = b().sink.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) { return x.video < y.video; });
  EXPECT_FALSE(got[0].video);
  EXPECT_EQ(got[0].bytes[1], 111);
  EXPECT_EQ(word(got[0].bytes, 8), a().core->getAudioSinkSSRC());
  EXPECT_TRUE(got[1].video);
  EXPECT_EQ(got[1].bytes[1], kVp8B);
  EXPECT_EQ(word(got[1].bytes, 8), a().core->getVideoSinkSSRC());
}

// Malformed input, through real SRTP from B, then straight into A's routing
// with guarded buffers. After each, a valid PLI must still arrive.
TEST_F(BackToBackTest, MalformedPacketsAreDroppedAndTheNextValidOneRoutes) {
  a().feedback.waitFor(1);
  const uint32_t ssrc = a().core->getVideoSinkSSRC();
  auto withSsrc = [ssrc](Bytes bytes, size_t at) {
    putWord(bytes, at, ssrc);
    return bytes;
  };
  const Bytes pli = withSsrc({0x81, 0xCE, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0, 0, 0, 0}, 8);
  Bytes cc15 = withSsrc({0x9F, 116, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, 8);  // X=1, CC=15, RED
  for (int i = 0; i < 15; ++i) cc15.insert(cc15.end(), {1, 2, 3, 4});
  cc15.insert(cc15.end(), {0xBE, 0xDE, 0xFF, 0xFF, 0x60});
  const std::vector<Bytes> cases = {
      withSsrc({0x81, 0xCE, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0}, 8),               // block runs past the end
      concat(pli, withSsrc({0x81, 0xCD, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0}, 8)),  // second block past the end
      {0x81, 0xCE, 0x00, 0x00},                                                    // 4-byte block
      {0x81, 0xCE, 0x00, 0x00, 0x81, 0xCE, 0x00, 0x00},                            // zero-length blocks
      {0x80, 0xC9, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01},                            // RR without report block
      withSsrc({0x8F, 0xCE, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 0xFF, 0, 0, 0}, 8),  // 255 SSRCs
      withSsrc({0x80, 116, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, 8),  // RED header at the end
      withSsrc({0x90, 116, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0x00, 0x05, 0x60},
               8),         // extension past the end
      cc15,                // CC 15, extension length 0xFFFF
      {0x80, 0x60, 0x00},  // shorter than an RTP header
  };
  size_t expected = 1;
  for (size_t i = 0; i < cases.size(); ++i) {
    b_.connection->write(packetOf(cases[i]));  // SRTP may refuse some of them
    b_.connection->write(packetOf(pli));
    auto got = a().feedback.waitFor(expected + 1);
    ASSERT_GT(got.size(), expected) << "case " << i << " over SRTP";
    expected = got.size();
    EXPECT_EQ(got.back(), pli) << "case " << i;
  }
  auto transport = a_.connection->getVideoTransport();
  for (size_t i = 0; i < cases.size(); ++i) {
    a_.onConnectionWorker([&] {
      ferux::GuardedPacket guarded(cases[i]);
      a_.connection->onTransportData(guarded.get(), transport.get());
      ferux::GuardedPacket valid(pli);
      a_.connection->onTransportData(valid.get(), transport.get());
    });
    auto got = a().feedback.waitFor(expected + 1);
    ASSERT_GT(got.size(), expected) << "case " << i << " in place";
    expected = got.size();
    EXPECT_EQ(got.back(), pli) << "case " << i;
  }
}

// B holds streams named by MID and MID:RID; A sends Chromium's packets.
class BindingTest : public ConnectionRoadTest {
 protected:
  void SetUp() override {
    a_.add("a", "a-label");
    for (const char* id : {"0", "1", "1:h", "1:m", "1:l"}) b_.add(id, std::string("label-") + id);
    connect();
    // Every B stream gets its pipeline; their labels name no SSRC.
    for (size_t i = 1; i < b_.streams.size(); ++i) {
      const size_t before = b_.events.events().size();
      b_.connection->setRemoteSdp(offer_, b_.streams[i]->core->getId());
      ASSERT_TRUE(b_.events.waitFor(CONN_SDP_PROCESSED, 5s, before));
    }
  }

  Stream& stream(const std::string& id) {
    for (auto& s : b_.streams) {
      if (s->core->getId() == id) return *s;
    }
    throw std::runtime_error("no stream " + id);
  }

  static Bytes capture(const std::string& name) {
    const std::string bytes = ferux::sdptest::readFile(ferux::sdptest::fixturePath("rtp/" + name + ".bin"));
    return Bytes(bytes.begin(), bytes.end());
  }
};

TEST_F(BindingTest, MidAndMidRidBindTheFirstSsrcOfEachKey) {
  // video-mid-rid: MID "1" (id 4) and RID "h" (id 10, value at byte 26)
  // behind abs-send-time and transport-cc, as Chromium lays them out.
  const Bytes video = capture("video-mid-rid");
  ASSERT_GT(video.size(), 27u);
  ASSERT_EQ(video[26], 'h');
  struct Layer {
    char rid;
    uint32_t ssrc;
  };
  const Layer layers[] = {{'h', 0x0A000001}, {'m', 0x0A000002}, {'l', 0x0A000003}};
  for (const Layer& layer : layers) {
    Bytes p = video;
    p[26] = static_cast<uint8_t>(layer.rid);
    putWord(p, 8, layer.ssrc);
    a_.connection->write(packetOf(p));
  }
  Bytes audio = capture("audio-mid");  // MID "0", no RID
  putWord(audio, 8, 0x0B000001);
  a_.connection->write(packetOf(audio));

  for (const Layer& layer : layers) {
    Stream& s = stream(std::string("1:") + layer.rid);
    const auto got = s.sink.waitFor(1);  // the binding packet itself arrives
    ASSERT_EQ(got.size(), 1u) << layer.rid;
    EXPECT_EQ(word(got[0].bytes, 8), layer.ssrc);
    EXPECT_EQ(s.core->getVideoSourceSSRCList(), std::vector<uint32_t>{layer.ssrc}) << layer.rid;
  }
  Stream& mid_only = stream("0");
  ASSERT_EQ(mid_only.sink.waitFor(1).size(), 1u);
  EXPECT_EQ(mid_only.core->getVideoSourceSSRC(), 0x0B000001u);
  // A MID with a RID never binds the stream named by the MID alone.
  EXPECT_EQ(stream("1").core->getVideoSourceSSRCList(), std::vector<uint32_t>{ferux::kDefaultVideoSinkSSRC});

  // A second SSRC with a bound key is not bound: nothing owns it.
  Bytes again = video;
  putWord(again, 8, 0x0A000009);
  a_.connection->write(packetOf(again));
  Bytes bound = video;
  putWord(bound, 8, 0x0A000001);
  bound[3] = static_cast<uint8_t>(bound[3] + 1);  // a new sequence number, or SRTP drops it as a replay
  a_.connection->write(packetOf(bound));
  Stream& high = stream("1:h");
  const auto got = high.sink.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(word(got[1].bytes, 8), 0x0A000001u);
  EXPECT_EQ(high.core->getVideoSourceSSRCList(), std::vector<uint32_t>{0x0A000001});
  EXPECT_TRUE(stream("1").sink.packets().empty());
}

}  // namespace
}  // namespace ferux_test
