// test-labels: tsan
// Two DTLS-SRTP transports back to back over real libnice on 127.0.0.1:
// handshake in both roles, SRTP and SRTCP with exact bytes, with and without
// rtcp-mux, fingerprint failure, the handshake timers, dropped writes, and
// destruction while work is pending.
#include "DtlsTransport.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "../thread/Watchdog.h"
#include "TransportPair.h"
#include "rtp/RtpUtils.h"

namespace {

using namespace std::chrono_literals;
using ferux::DataPacket;
using ferux_test::Endpoint;
using ferux_test::TransportPair;

constexpr uint32_t kSsrc = 0x11223344;

// An RTP packet of `len` bytes: version 2, the given second byte (marker and
// payload type), sequence number `seq`, then a counting payload.
std::vector<unsigned char> rtp(uint8_t second, uint16_t seq, size_t len = 172) {
  std::vector<unsigned char> p(len);
  p[0] = 0x80;
  p[1] = second;
  p[2] = static_cast<unsigned char>(seq >> 8);
  p[3] = static_cast<unsigned char>(seq);
  p[4] = 0x00, p[5] = 0x01, p[6] = 0x02, p[7] = 0x03;  // timestamp
  p[8] = kSsrc >> 24, p[9] = (kSsrc >> 16) & 0xff, p[10] = (kSsrc >> 8) & 0xff, p[11] = kSsrc & 0xff;
  for (size_t i = 12; i < len; ++i) p[i] = static_cast<unsigned char>(i * 7);
  return p;
}

std::vector<unsigned char> bytesOf(const DataPacket& packet) {
  return std::vector<unsigned char>(packet.data, packet.data + packet.length);
}

// A sender report (type 200) with no report blocks.
std::vector<unsigned char> senderReport() {
  return {0x80, 200,  0x00, 0x06,                          // V=2, SR, length 6 words
          0x11, 0x22, 0x33, 0x44,                          // sender SSRC
          0xe9, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00,  // NTP time
          0x00, 0x01, 0x02, 0x03,                          // RTP time
          0x00, 0x00, 0x00, 0x07,                          // packets
          0x00, 0x00, 0x04, 0x00};                         // octets
}

std::vector<unsigned char> pli() {
  auto packet = ferux::RtpUtils::createPLI(0x55667788, kSsrc);
  return bytesOf(*packet);
}

size_t packetCount(Endpoint& end) {
  return end.listener->locked([&] { return end.listener->packets.size(); });
}

// Sends `packets` from one end and expects them, byte for byte and on the
// given components, at the other: in order within each component (the two
// components are two UDP flows, which may overtake each other).
void expectCarried(Endpoint& from, Endpoint& to, const std::vector<std::vector<unsigned char>>& packets,
                   const std::vector<int>& components) {
  const size_t before = packetCount(to);
  for (const auto& p : packets) from.write(p);
  ASSERT_TRUE(to.listener->waitFor([&] { return to.listener->packets.size() >= before + packets.size(); }));
  std::map<int, std::vector<std::vector<unsigned char>>> sent, got;
  for (size_t i = 0; i < packets.size(); ++i) sent[components[i]].push_back(packets[i]);
  to.listener->locked([&] {
    for (size_t i = before; i < to.listener->packets.size(); ++i) {
      const DataPacket& packet = to.listener->packets[i];
      got[packet.comp].push_back(bytesOf(packet));
    }
    return 0;
  });
  EXPECT_EQ(got, sent);
}

class DtlsTransportPairTest : public ferux_test::WatchdogTest, public ::testing::WithParamInterface<bool> {};

// Both roles reach READY once (after GATHERED) and carry RTP and RTCP both
// ways. Without rtcp-mux RTCP travels on component 2. Second bytes 192 and
// 193 are RTP payload types, not RTCP.
TEST_P(DtlsTransportPairTest, CarriesRtpAndRtcpWithExactBytes) {
  const bool mux = GetParam();
  TransportPair pair(mux);
  ASSERT_TRUE(pair.connect());
  ASSERT_TRUE(pair.waitReady());
  for (Endpoint* end : {&pair.client, &pair.server}) {
    end->listener->locked([&] {
      EXPECT_EQ(end->listener->states, (std::vector<TransportState>{TRANSPORT_GATHERED, TRANSPORT_READY}));
      return 0;
    });
  }
  const int rtcp_comp = mux ? 1 : 2;
  const std::vector<std::vector<unsigned char>> packets = {rtp(96, 1), rtp(0x80 | 96, 2), senderReport(),
                                                           pli(),      rtp(192, 3),       rtp(193, 4, 12)};
  const std::vector<int> comps = {1, 1, rtcp_comp, rtcp_comp, 1, 1};
  expectCarried(pair.client, pair.server, packets, comps);
  expectCarried(pair.server, pair.client, packets, comps);

  // On the wire every media packet was protected: longer by the SRTP or
  // SRTCP trailer, and the payload no longer in the clear.
  int media = 0;
  for (const auto& d : pair.client.nice->sentCopy()) {
    if (d.bytes[0] < 128 || d.bytes[0] > 191) continue;
    ++media;
    const bool rtcp = d.bytes[1] >= 194 && d.bytes[1] <= 223;
    EXPECT_EQ(d.component, rtcp ? static_cast<unsigned>(rtcp_comp) : 1u);
    if (!rtcp && d.bytes.size() == 172 + 10) {
      const auto plain = rtp(96, 1);
      EXPECT_NE(std::vector<unsigned char>(d.bytes.begin() + 12, d.bytes.end() - 10),
                std::vector<unsigned char>(plain.begin() + 12, plain.end()));
    }
  }
  EXPECT_EQ(media, static_cast<int>(packets.size()));
}

INSTANTIATE_TEST_SUITE_P(RtcpMux, DtlsTransportPairTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mux" : "NoMux"; });

class DtlsTransportTest : public ferux_test::WatchdogTest {};

// A listener may call back into the transport from the READY report: here it
// writes RTCP (so the RTCP channel must be ready when READY is reported, also
// without rtcp-mux) and then closes the transport.
TEST_F(DtlsTransportTest, ListenerMayWriteAndCloseFromReadyReport) {
  for (bool mux : {true, false}) {
    SCOPED_TRACE(mux ? "mux" : "no mux");
    TransportPair pair(mux);
    // The client completes last, so its peer is ready when it is.
    pair.client.listener->on_state = [](TransportState state, ferux::Transport* t) {
      if (state != TRANSPORT_READY) return;
      auto report = senderReport();
      t->write(reinterpret_cast<char*>(report.data()), static_cast<int>(report.size()));
      t->close();
    };
    ASSERT_TRUE(pair.connect());
    ASSERT_TRUE(pair.waitReady());
    ASSERT_TRUE(pair.server.listener->waitFor([&] { return !pair.server.listener->packets.empty(); }));
    pair.server.listener->locked([&] {
      EXPECT_EQ(bytesOf(pair.server.listener->packets[0]), senderReport());
      EXPECT_EQ(pair.server.listener->packets[0].comp, mux ? 1 : 2);
      return 0;
    });
    pair.client.run([&] { EXPECT_EQ(pair.client.transport->getTransportState(), TRANSPORT_FINISHED); });
  }
}

// The side that expects another certificate fails; it takes no data even
// while its peer, when ready, keeps sending. The listener closes the failed
// transport from the report.
TEST_F(DtlsTransportTest, WrongFingerprintFailsAndCarriesNoData) {
  const std::string wrong(95, 'A');
  for (bool client_wrong : {true, false}) {
    SCOPED_TRACE(client_wrong ? "client expects another certificate" : "server expects another certificate");
    TransportPair pair(true);
    Endpoint& failing = client_wrong ? pair.client : pair.server;
    Endpoint& other = client_wrong ? pair.server : pair.client;
    failing.listener->on_state = [](TransportState state, ferux::Transport* t) {
      if (state == TRANSPORT_FAILED) static_cast<ferux::DtlsTransport*>(t)->close();
    };
    ASSERT_TRUE(client_wrong ? pair.connect(wrong, "") : pair.connect("", wrong));
    ASSERT_TRUE(failing.listener->waitState(TRANSPORT_FAILED));
    if (client_wrong) {
      // The server verified the client and finished first.
      ASSERT_TRUE(other.listener->waitState(TRANSPORT_READY));
      for (uint16_t seq = 1; seq <= 20; ++seq) other.write(rtp(96, seq));
      other.run([] {});
      std::this_thread::sleep_for(300ms);
    }
    failing.listener->locked([&] {
      EXPECT_TRUE(failing.listener->packets.empty());
      EXPECT_FALSE(failing.listener->hasState(TRANSPORT_READY));
      return 0;
    });
  }
}

// The SDP model keeps the CR of a CRLF "a=fingerprint" line: the fingerprint
// still matches.
TEST_F(DtlsTransportTest, FingerprintWithLineEndMatches) {
  TransportPair pair(true);
  const std::string fingerprint = pair.client.transport->getMyFingerprint();
  ASSERT_TRUE(pair.connect(fingerprint + "\r", fingerprint + " \r\n"));
  ASSERT_TRUE(pair.waitReady());
}

// A peer that is ICE-connected but never answers DTLS: the client gives up
// after its 15 one-second ticks, and the server, whose answers are lost,
// fails after the same time instead of waiting for ever. Writes before
// READY never reach the wire.
TEST_F(DtlsTransportTest, HandshakeTimesOutOnSilentPeer) {
  TransportPair pair(true);
  pair.server.nice->swallow = true;
  ASSERT_TRUE(pair.connect());
  const auto started = std::chrono::steady_clock::now();
  for (uint16_t seq = 1; seq <= 5; ++seq) pair.client.write(rtp(96, seq));
  ASSERT_TRUE(pair.client.listener->waitState(TRANSPORT_FAILED, 30s));
  ASSERT_TRUE(pair.server.listener->waitState(TRANSPORT_FAILED, 30s));
  // Not an early failure: the ticks ran (about 16 s).
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
  for (uint16_t seq = 6; seq <= 10; ++seq) pair.client.write(rtp(96, seq));
  pair.client.run([] {});
  for (const auto& d : pair.client.nice->sentCopy()) {
    EXPECT_TRUE(d.bytes[0] >= 20 && d.bytes[0] <= 63) << "non-DTLS datagram sent, first byte " << int(d.bytes[0]);
  }
  for (Endpoint* end : {&pair.client, &pair.server}) {
    end->listener->locked([&] {
      EXPECT_EQ(std::count(end->listener->states.begin(), end->listener->states.end(), TRANSPORT_FAILED), 1);
      return 0;
    });
  }
}

// Outside input that is not a packet to unprotect is dropped without harm:
// too short for RTP or RTCP, first bytes beside the DTLS range, DTLS garbage
// after completion, and replays. The transport stays ready and carries the
// next packet; after close nothing is sent or received.
TEST_F(DtlsTransportTest, DropsBadDatagramsAndWritesAfterClose) {
  TransportPair pair(true);
  ASSERT_TRUE(pair.connect());
  ASSERT_TRUE(pair.waitReady());
  const std::vector<std::vector<unsigned char>> bad = {
      {0x80},
      {0x80, 200, 0, 1, 0x11, 0x22, 0x33},             // 7 bytes, RTCP type
      {0x80, 96, 0, 1, 0, 0, 0, 1, 0x11, 0x22, 0x33},  // 11 bytes, RTP
      std::vector<unsigned char>(40, 19),              // below DTLS: media
      std::vector<unsigned char>(40, 65),              // above DTLS: media
      std::vector<unsigned char>(40, 20),              // DTLS garbage
      std::vector<unsigned char>(40, 64),              // DTLS garbage
      rtp(96, 1),                                      // not protected
  };
  std::vector<unsigned char> replay;
  pair.client.nice->clearSent();
  expectCarried(pair.client, pair.server, {rtp(96, 1)}, {1});
  for (const auto& d : pair.client.nice->sentCopy()) {
    if (d.bytes[0] >= 128) replay = d.bytes;
  }
  ASSERT_FALSE(replay.empty());
  pair.server.run([&] {
    for (auto bytes : bad) {
      pair.server.transport->onIceData(std::make_shared<DataPacket>(
          1, reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), ferux::VIDEO_PACKET));
    }
    pair.server.transport->onIceData(std::make_shared<DataPacket>(
        1, reinterpret_cast<char*>(replay.data()), static_cast<int>(replay.size()), ferux::VIDEO_PACKET));
    EXPECT_EQ(pair.server.transport->getTransportState(), TRANSPORT_READY);
  });
  EXPECT_EQ(packetCount(pair.server), 1u);
  expectCarried(pair.client, pair.server, {rtp(96, 2)}, {1});

  pair.client.run([&] { pair.client.transport->close(); });
  const size_t sent_before = pair.client.nice->sentCopy().size();
  pair.client.write(rtp(96, 3));
  pair.server.write(rtp(96, 3));
  pair.client.run([] {});
  pair.server.run([] {});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pair.client.nice->sentCopy().size(), sent_before);
  EXPECT_EQ(packetCount(pair.client), 0u);
  // Later ICE and DTLS events change nothing, and FINISHED is not reported.
  pair.client.run([&] {
    auto& t = *pair.client.transport;
    std::vector<unsigned char> hello(40, 22);
    t.onIceData(std::make_shared<DataPacket>(1, reinterpret_cast<char*>(hello.data()), 40, ferux::VIDEO_PACKET));
    t.updateIceStateSync(ferux::FAILED, nullptr);
    EXPECT_EQ(t.getTransportState(), TRANSPORT_FINISHED);
  });
  pair.client.listener->locked([&] {
    EXPECT_EQ(pair.client.listener->states, (std::vector<TransportState>{TRANSPORT_GATHERED, TRANSPORT_READY}));
    return 0;
  });
}

// The local SDP gets the process certificate's fingerprint and the ICE
// connection's local credentials: for both media in bundle mode, else only
// for the transport's own medium. A transport must be shared to start.
TEST_F(DtlsTransportTest, ProcessLocalSdpWritesFingerprintAndCredentials) {
  ferux_test::TransportPair pools(true);  // for its workers
  for (bool bundle : {true, false}) {
    SCOPED_TRACE(bundle ? "bundle" : "audio only");
    auto listener = std::make_shared<ferux_test::Recorder>();
    auto transport = std::make_shared<ferux::DtlsTransport>(ferux::AUDIO_TYPE, "audio", "sdp", bundle, true, listener,
                                                            ferux_test::TestTransport::loopbackConfig(), "", "", false,
                                                            pools.client.worker, pools.ioWorker());
    transport->start();
    ferux::SdpInfo sdp({});
    transport->processLocalSdp(&sdp);
    auto ice = transport->getIceConnection();
    ASSERT_FALSE(ice->getLocalUsername().empty());
    EXPECT_TRUE(sdp.isFingerprint);
    EXPECT_EQ(sdp.fingerprint, transport->getMyFingerprint());
    EXPECT_EQ(sdp.fingerprint.size(), 95u);
    EXPECT_EQ(sdp.getUsername(ferux::AUDIO_TYPE), ice->getLocalUsername());
    EXPECT_EQ(sdp.getPassword(ferux::AUDIO_TYPE), ice->getLocalPassword());
    EXPECT_EQ(sdp.getUsername(ferux::VIDEO_TYPE), bundle ? ice->getLocalUsername() : "");
    EXPECT_EQ(sdp.getPassword(ferux::VIDEO_TYPE), bundle ? ice->getLocalPassword() : "");
    pools.client.run([&] { transport->close(); });
  }
  // Without a shared owner nothing could hold it weakly: start refuses.
  ferux::DtlsTransport unowned(ferux::VIDEO_TYPE, "video", "unowned", false, true, {},
                               ferux_test::TestTransport::loopbackConfig(), "", "", false, pools.client.worker,
                               pools.ioWorker());
  unowned.start();
  EXPECT_TRUE(unowned.getIceConnection()->getLocalUsername().empty());
}

// Dropping the last reference while datagrams, writes, ICE changes and
// handshake timers are still queued: nothing runs on a freed transport.
TEST_F(DtlsTransportTest, DestructionWithWorkPendingIsClean) {
  for (auto delay : {0ms, 20ms, 150ms, 1500ms}) {
    SCOPED_TRACE(delay.count());
    TransportPair pair(false);
    ASSERT_TRUE(pair.connect());
    std::this_thread::sleep_for(delay);
    for (uint16_t seq = 1; seq <= 50; ++seq) {
      pair.client.write(rtp(96, seq));
      pair.server.write(rtp(96, seq));
    }
    pair.client.transport.reset();
    pair.server.transport.reset();
  }
}

}  // namespace
