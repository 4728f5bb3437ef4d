// The DTLS engine against OpenSSL's own s_server and s_client over loopback
// UDP: completion, keying material equal to what the tool exports, the
// fingerprint checks, a missing SRTP profile and a lost final flight.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>

#include "DtlsTestEndpoint.h"
#include "OpenSslToolPeer.h"
#include "SrtpTestPackets.h"

namespace {

using dtlstest::Datagram;
using dtlstest::Endpoint;
using dtlstest::LoopbackUdp;
using dtlstest::TempDir;
using dtlstest::ToolProcess;

// Bounds each call of bridge() and waitFor() on its own, so a test that waits for s_server and
// then bridges can take up to twice this time before it fails.
constexpr auto kDeadline = std::chrono::seconds(20);

// Decides whether an outgoing datagram of the engine is sent.
using SendFilter = std::function<bool(const Datagram&)>;

// Carries the engine's datagrams to the tool and back until `until` holds or
// the deadline passes; ticks the timer as the transport does. `peerPort` 0
// means: learn it from the first datagram (the engine is the server).
bool bridge(Endpoint& engine, LoopbackUdp& udp, int peerPort, const std::function<bool()>& until,
            const SendFilter& filter = nullptr) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  auto lastTick = std::chrono::steady_clock::now();
  while (!until()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // While the peer's port is unknown the engine's datagrams stay queued in the outbox, since
    // there is no address to send them to.
    while (!engine.outbox.empty() && peerPort != 0) {
      Datagram d = std::move(engine.outbox.front());
      engine.outbox.pop_front();
      // The datagram has already left the outbox, so one the filter rejects is gone as if the
      // network had lost it; only a retransmission can bring its content again.
      if (!filter || filter(d)) udp.sendTo(peerPort, d.data(), d.size());
    }
    int from = 0;
    // The wait of up to 20 ms also paces the loop, which has no other sleep.
    std::vector<unsigned char> in = udp.receive(20, &from);
    if (!in.empty()) {
      // The first sender's port is kept for the rest of the call, so later answers go there
      // whatever port a later datagram comes from.
      if (peerPort == 0) peerPort = from;
      engine.context().read(in.data(), static_cast<unsigned>(in.size()));
    }
    if (std::chrono::steady_clock::now() - lastTick > std::chrono::milliseconds(200)) {
      engine.context().handleTimeout();
      lastTick = std::chrono::steady_clock::now();
    }
  }
  return true;
}

// For conditions that need no datagrams carried. The condition is tested before the clock, so one
// that already holds succeeds at once.
bool waitFor(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The 60 exported bytes in RFC 5764 order, rebuilt from the two key texts.
std::string materialHex(const Endpoint& e) {
  auto client = srtptest::keyBytes(e.clientKey);
  auto server = srtptest::keyBytes(e.serverKey);
  // Each text must decode to a 16-byte key and a 14-byte salt. The empty result for anything else,
  // such as the unset keys of an unfinished handshake, cannot equal the non-empty hex the tests
  // wait for from the tool.
  if (client.size() != 30 || server.size() != 30) return "";
  std::vector<uint8_t> m;
  // Both keys come before both salts: client key at bytes 0-15, server key at 16-31, client salt
  // at 32-45, server salt at 46-59. Joining each side's key and salt directly would give the same
  // bytes in the wrong order.
  m.insert(m.end(), client.begin(), client.begin() + 16);
  m.insert(m.end(), server.begin(), server.begin() + 16);
  m.insert(m.end(), client.begin() + 16, client.end());
  m.insert(m.end(), server.begin() + 16, server.end());
  std::string hex;
  char two[3];
  for (uint8_t b : m) {
    std::snprintf(two, sizeof(two), "%02X", b);
    hex += two;
  }
  return hex;
}

// Brings the tool's hex to the capitals materialHex() writes, so letter case cannot decide a
// comparison. The cast to unsigned char is needed because toupper() is undefined for negative
// values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Gives each test its own folder and peer certificate, which the tool loads as server and as
// client alike. A test's local ToolProcess is destroyed before the fixture, so the process has
// ended by the time its folder is removed.
class DtlsInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dtlstest::makeCertificate(dir_, "peer"));
    peerFingerprint_ = dtlstest::toolFingerprint(dir_.file("peer.pem"));
    // 32 bytes of SHA-256 as two digits each plus 31 colons make 95 characters. A tool that
    // printed no fingerprint yields an empty text and stops the test here, before its body runs.
    ASSERT_EQ(peerFingerprint_.size(), 95u);
  }

  // s_server on a free loopback port; waits until it listens.
  std::unique_ptr<ToolProcess> startServer(bool offerSrtp, int* port) {
    *port = dtlstest::freeUdpPort();
    // -verify makes s_server ask the client for its certificate. The export length covers two
    // 16-byte keys and two 14-byte salts: 32 + 28 = 60.
    std::vector<std::string> args = {"s_server",
                                     "-dtls1_2",
                                     "-accept",
                                     "127.0.0.1:" + std::to_string(*port),
                                     "-cert",
                                     dir_.file("peer.pem"),
                                     "-key",
                                     dir_.file("peer.key"),
                                     "-verify",
                                     "1",
                                     "-keymatexport",
                                     "EXTRACTOR-dtls_srtp",
                                     "-keymatexportlen",
                                     "60"};
    if (offerSrtp) args.insert(args.end(), {"-use_srtp", "SRTP_AES128_CM_SHA1_80"});
    auto tool = std::make_unique<ToolProcess>(args, dir_.file("s_server.log"));
    // A ClientHello sent before the tool listens would be lost. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    EXPECT_TRUE(waitFor([&] { return tool->output().find("ACCEPT") != std::string::npos; }));
    return tool;
  }

  // Needs no wait for readiness because s_client speaks first; the caller must have bound its
  // LoopbackUdp already, so that the first datagram is queued there.
  std::unique_ptr<ToolProcess> startClient(int port) {
    return std::make_unique<ToolProcess>(
        std::vector<std::string>{"s_client", "-dtls1_2", "-connect", "127.0.0.1:" + std::to_string(port), "-cert",
                                 dir_.file("peer.pem"), "-key", dir_.file("peer.key"), "-use_srtp",
                                 "SRTP_AES128_CM_SHA1_80", "-keymatexport", "EXTRACTOR-dtls_srtp", "-keymatexportlen",
                                 "60"},
        dir_.file("s_client.log"));
  }

  TempDir dir_;
  std::string peerFingerprint_;
};

TEST_F(DtlsInteropTest, OurFingerprintEqualsTheToolsForTheProcessCertificate) {
  dtls::DtlsSocketContext::Init();
  const std::string pem = dir_.file("ours.pem");
  FILE* f = std::fopen(pem.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(PEM_write_X509(f, dtls::DtlsSocketContext::mCert), 1);
  // Closing flushes the buffered PEM text, which must be on disk before the openssl process opens
  // the file.
  std::fclose(f);
  Endpoint any(true);
  EXPECT_EQ(any.context().getFingerprint(), dtlstest::toolFingerprint(pem));
  // RSA-2048 signed with SHA-256.
  std::string text = dtlstest::runCommand("openssl x509 -noout -text -in '" + pem + "'");
  EXPECT_NE(text.find("2048 bit"), std::string::npos);
  EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos);
}

TEST_F(DtlsInteropTest, AsClientAgainstSServerTheKeyingMaterialMatches) {
  int port = 0;
  auto server = startServer(true, &port);
  Endpoint client(true);
  client.context().setRemoteFingerprint(peerFingerprint_);
  LoopbackUdp udp;
  client.context().start();
  // Both conditions are needed: the tool writes its log in its own time, so the engine can be done
  // before the keying material can be read.
  ASSERT_TRUE(bridge(client, udp, port, [&] { return client.done() && !server->keyingMaterial().empty(); }))
      << server->output();
  // done() is also true after a failure, so success has to be checked separately.
  ASSERT_EQ(client.completions, 1) << client.lastError;
  EXPECT_EQ(client.profile, "SRTP_AES128_CM_SHA1_80");
  EXPECT_EQ(materialHex(client), upper(server->keyingMaterial()));
}

TEST_F(DtlsInteropTest, AsServerAgainstSClientTheKeyingMaterialMatches) {
  LoopbackUdp udp;
  Endpoint server(false);
  server.context().setRemoteFingerprint(peerFingerprint_);
  auto client = startClient(udp.port());
  // Port 0 makes bridge() take s_client's port from its first datagram.
  ASSERT_TRUE(bridge(server, udp, 0, [&] { return server.done() && !client->keyingMaterial().empty(); }))
      << client->output();
  ASSERT_EQ(server.completions, 1) << server.lastError;
  EXPECT_EQ(materialHex(server), upper(client->keyingMaterial()));
}

TEST_F(DtlsInteropTest, OurLostFinalFlightIsRecoveredBySClientsRetransmission) {
  LoopbackUdp udp;
  Endpoint server(false);
  server.context().setRemoteFingerprint(peerFingerprint_);
  auto client = startClient(udp.port());
  // Drop every datagram sent once the server has completed, until s_client
  // has had time to repeat its flight: the recovery must come from there.
  bool dropped = false;
  // max() stands for "not completed yet"; the filter replaces it at the first datagram it sees
  // after completion, and the 500 ms run from there.
  auto completedAt = std::chrono::steady_clock::time_point::max();
  auto filter = [&](const Datagram&) {
    if (server.completions == 0) return true;
    if (completedAt == std::chrono::steady_clock::time_point::max()) completedAt = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - completedAt < std::chrono::milliseconds(500)) {
      dropped = true;
      return false;
    }
    return true;
  };
  // Waits on the client alone, since the server already counts as done while its final flight is
  // being dropped.
  ASSERT_TRUE(bridge(
      server, udp, 0, [&] { return !client->keyingMaterial().empty(); }, filter))
      << client->output();
  EXPECT_TRUE(dropped);
  // Answering the repeated flight must not report completion a second time.
  EXPECT_EQ(server.completions, 1);
  EXPECT_EQ(materialHex(server), upper(client->keyingMaterial()));
}

TEST_F(DtlsInteropTest, ATamperedFingerprintFailsTheHandshake) {
  int port = 0;
  auto server = startServer(true, &port);
  Endpoint client(true);
  std::string tampered = peerFingerprint_;
  // Index 3 is the first digit of the second byte, after two digits and a colon. Swapping it for
  // another valid digit keeps the text well formed, so only its value is wrong.
  tampered[3] = tampered[3] == '0' ? '1' : '0';
  client.context().setRemoteFingerprint(tampered);
  LoopbackUdp udp;
  client.context().start();
  ASSERT_TRUE(bridge(client, udp, port, [&] { return client.done(); }));
  EXPECT_EQ(client.failures, 1);
  EXPECT_EQ(client.completions, 0);
  EXPECT_TRUE(client.clientKey.empty());
}

TEST_F(DtlsInteropTest, APeerThatNegotiatesNoSrtpProfileFailsTheHandshake) {
  int port = 0;
  // Starts s_server without -use_srtp. The fingerprint set below is the right one, so the missing
  // profile is the only reason to fail, and the error text is checked for it.
  auto server = startServer(false, &port);
  Endpoint client(true);
  client.context().setRemoteFingerprint(peerFingerprint_);
  LoopbackUdp udp;
  client.context().start();
  ASSERT_TRUE(bridge(client, udp, port, [&] { return client.done(); }));
  EXPECT_EQ(client.failures, 1);
  EXPECT_EQ(client.completions, 0);
  EXPECT_NE(client.lastError.find("SRTP"), std::string::npos) << client.lastError;
}

}  // namespace
