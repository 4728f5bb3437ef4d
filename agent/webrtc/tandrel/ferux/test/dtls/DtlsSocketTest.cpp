// The DTLS engine against itself, in memory: completion and keys,
// fingerprint checks, lost flights, the MTU and hostile datagrams.
#include "dtls/DtlsSocket.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <random>

#include "DtlsTestEndpoint.h"
#include "dtls/DtlsSocketContext.h"

namespace {

using dtls::DtlsSocketContext;
using dtlstest::Datagram;
using dtlstest::Endpoint;
using dtlstest::pump;

// Accepts 32 pairs of capital hex digits joined by colons: 95 characters with a colon wherever i %
// 3 == 2, that is at 2, 5 and so on up to 92. The last index, 94, gives 1 and so must be a digit.
bool isFingerprintText(const std::string& f) {
  if (f.size() != 95) return false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (i % 3 == 2 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(DtlsSocketTest, DemuxClassifiesByTheFirstByte) {
  struct Case {
    unsigned char first;
    DtlsSocketContext::PacketType type;
  };
  // The values sit on both sides of each range's edges: 0-1 is STUN, 20-64 DTLS, 128-191 RTP, and
  // the gaps between and above them are unknown.
  for (Case c :
       {Case{0, DtlsSocketContext::stun}, Case{1, DtlsSocketContext::stun}, Case{2, DtlsSocketContext::unknown},
        Case{19, DtlsSocketContext::unknown}, Case{20, DtlsSocketContext::dtls}, Case{64, DtlsSocketContext::dtls},
        Case{65, DtlsSocketContext::unknown}, Case{127, DtlsSocketContext::unknown}, Case{128, DtlsSocketContext::rtp},
        Case{191, DtlsSocketContext::rtp}, Case{192, DtlsSocketContext::unknown}}) {
    EXPECT_EQ(DtlsSocketContext::demuxPacket(&c.first, 1), c.type) << int(c.first);
  }
  const unsigned char byte = 22;
  // 22 lies in the DTLS range, so the unknown result can only come from the length of zero.
  EXPECT_EQ(DtlsSocketContext::demuxPacket(&byte, 0), DtlsSocketContext::unknown);
}

TEST(DtlsSocketTest, HandshakeCompletesWithMatchingKeysAndTheSrtpProfile) {
  Endpoint client(true), server(false);
  dtlstest::exchangeFingerprints(client, server);
  EXPECT_TRUE(client.sent.empty()) << "the ClientHello waits for start()";
  client.context().start();
  // The receiver is called from within start(), so the ClientHello is recorded before the pump has
  // run.
  ASSERT_EQ(client.sent.size(), 1u);
  ASSERT_TRUE(pump(client, server, [&] { return client.done() && server.done(); }));

  EXPECT_EQ(client.completions, 1);
  EXPECT_EQ(server.completions, 1);
  EXPECT_EQ(client.profile, "SRTP_AES128_CM_SHA1_80");
  EXPECT_EQ(server.profile, "SRTP_AES128_CM_SHA1_80");
  EXPECT_EQ(client.clientKey, server.clientKey);
  EXPECT_EQ(client.serverKey, server.serverKey);
  EXPECT_NE(client.clientKey, client.serverKey);
  // 40 characters is the Base64 length of a 30-byte key and salt: 30 / 3 * 4.
  EXPECT_EQ(client.clientKey.size(), 40u);
  EXPECT_EQ(client.serverKey.size(), 40u);
  EXPECT_TRUE(isFingerprintText(client.context().getFingerprint())) << client.context().getFingerprint();

  // Later datagrams, even a repeated final flight, bring no second report.
  for (const Datagram& d : client.sent) server.context().read(d.data(), static_cast<unsigned>(d.size()));
  // Replies to a replayed datagram are added to the reader's own list, not to the one being
  // walked, so the loop's iterators stay valid.
  for (const Datagram& d : server.sent) client.context().read(d.data(), static_cast<unsigned>(d.size()));
  EXPECT_EQ(client.completions + server.completions, 2);
  EXPECT_EQ(client.failures + server.failures, 0);
}

TEST(DtlsSocketTest, FingerprintMismatchesFailTheHandshake) {
  // Endpoints in this process share one certificate, so the fingerprint read here is also the one
  // the endpoints below present.
  Endpoint probe(true);
  const std::string real = probe.context().getFingerprint();
  std::string lower = real;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  std::string flipped = real;
  flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string expected;
  };
  // Each variant is close to the real text, so a comparison that ignored case, length or a
  // trailing part would let one through.
  for (const Case& c : {Case{"empty", ""}, Case{"prefix", real.substr(0, 94)}, Case{"longer", real + ":00"},
                        Case{"lower case", lower}, Case{"one digit", flipped}}) {
    for (bool clientChecks : {true, false}) {
      Endpoint client(true), server(false);
      // Both sides first get the right fingerprint, then one is overwritten, so only the checking
      // side has a reason to refuse.
      dtlstest::exchangeFingerprints(client, server);
      (clientChecks ? client : server).context().setRemoteFingerprint(c.expected);
      Endpoint& checker = clientChecks ? client : server;
      client.context().start();
      // Waits for the checking side only; what the other side reports is not part of this test.
      ASSERT_TRUE(pump(client, server, [&] { return checker.done(); })) << c.name;
      EXPECT_EQ(checker.failures, 1) << c.name;
      EXPECT_EQ(checker.completions, 0) << c.name;
      EXPECT_TRUE(checker.clientKey.empty());
    }
  }
}

TEST(DtlsSocketTest, ALostFinalFlightIsResentWhenThePeerRepeatsItsOwn) {
  Endpoint client(true), server(false);
  dtlstest::exchangeFingerprints(client, server);
  client.context().start();
  // Drop everything the server sends from its completing step until the
  // client speaks again (its retransmission after its timer).
  bool dropping = false, dropped = false;
  // The pump filters a datagram after the read() that produced it has returned, so the completion
  // count is already 1 when the server's final flight arrives here. That flight is dropped; the
  // client's next datagram clears `dropping`, and the server's repeat then passes.
  auto filter = [&](const Endpoint& from, std::size_t, const Datagram&) {
    if (&from == &client) {
      dropping = false;
      return true;
    }
    // `dropped` stays set, so dropping starts only once and the resent flight is not lost as well.
    if (server.completions == 1 && !dropped) dropping = dropped = true;
    return !dropping;
  };
  ASSERT_TRUE(pump(
      client, server, [&] { return client.done() && server.done(); }, std::chrono::seconds(10), filter));
  // Without this the test could pass with no flight lost at all.
  EXPECT_TRUE(dropped);
  EXPECT_EQ(client.completions, 1);
  EXPECT_EQ(server.completions, 1);
  EXPECT_EQ(client.clientKey, server.clientKey);
}

// Every datagram the engine emits is at most DTLS_MTU and tiles into whole
// records, also when a flight is larger than one datagram: with an RSA-4096
// certificate both sides' certificate flights exceed it.
TEST(DtlsSocketTest, NoDatagramExceedsTheMtuAndEachHoldsWholeRecords) {
  for (int bits : {2048, 4096}) {
    // Init() must come first, so that the shared certificate and key exist when they are saved for
    // restoring.
    DtlsSocketContext::Init();
    X509* const processCert = DtlsSocketContext::mCert;
    EVP_PKEY* const processKey = DtlsSocketContext::privkey;
    // Stays null in the 2048-bit round, which uses the process certificate; the free calls at the
    // end accept null.
    X509* bigCert = nullptr;
    EVP_PKEY* bigKey = nullptr;
    if (bits != 2048) {
      dtls::createCert("mtu", 1, bits, bigCert, bigKey);
      DtlsSocketContext::mCert = bigCert;
      DtlsSocketContext::privkey = bigKey;
    }
    {
      Endpoint client(true), server(false);
      dtlstest::exchangeFingerprints(client, server);
      // The endpoints were built and have swapped fingerprints under the big certificate, so the
      // shared one can go back now. Doing it before the first ASSERT keeps an early return from
      // leaving the big certificate to later tests.
      DtlsSocketContext::mCert = processCert;
      DtlsSocketContext::privkey = processKey;

      client.context().start();
      ASSERT_TRUE(pump(client, server, [&] { return client.done() && server.done(); }));
      EXPECT_EQ(client.completions + server.completions, 2) << bits;
      for (Endpoint* e : {&client, &server}) {
        for (const Datagram& d : e->sent) {
          std::vector<std::size_t> records;
          EXPECT_TRUE(dtlstest::splitRecords(d, &records)) << d.size();
          EXPECT_LE(d.size(), dtls::DTLS_MTU) << bits;
        }
      }
      // Shows that the large case really occurred; otherwise the size limit might hold only
      // because every flight fitted into one datagram.
      if (bits == 4096) {
        EXPECT_GT(server.sent.size(), 3u) << "the certificate flight was not split";
      }
    }
    // Freed after the inner block, when both endpoints that used the certificate are gone.
    X509_free(bigCert);
    EVP_PKEY_free(bigKey);
  }
}

TEST(DtlsSocketTest, GarbageAndForgedDatagramsMidHandshakeAreDropped) {
  // The fixed seed makes the generator give the same sequence on each run.
  std::mt19937 random(7);
  using Make = std::function<bool(const Datagram& real, Datagram* out)>;
  struct Kind {
    const char* name;
    Make make;
  };
  const Kind kinds[] = {
      {"noise",
       [&](const Datagram&, Datagram* out) {
         // 1 to 200 random bytes. The first is then set to 20 plus 0 to 44, so 20 to 64, the range
         // the demux takes as DTLS; other values would be turned away before reaching the
         // handshake.
         out->resize(1 + random() % 200);
         for (auto& b : *out) b = static_cast<uint8_t>(random());
         (*out)[0] = static_cast<uint8_t>(20 + random() % 45);
         return true;
       }},
      {"truncated",
       [](const Datagram& real, Datagram* out) {
         out->assign(real.begin(), real.begin() + static_cast<long>(real.size() / 2));
         return true;
       }},
      {"overstated length",
       [](const Datagram& real, Datagram* out) {
         *out = real;
         (*out)[11] = 0xff;
         // Byte 11 is the high byte of the first record's length, which now claims at least 0xff00
         // = 65280 bytes, far more than the datagram holds.
         return true;
       }},
      {"unknown epoch",
       [](const Datagram& real, Datagram* out) {
         *out = real;
         (*out)[4] = 7;
         // Byte 4 is the low byte of the record's epoch; this handshake uses only epochs 0 and 1.
         return true;
       }},
      {"tampered encrypted record",
       [](const Datagram& real, Datagram* out) {
         std::vector<std::size_t> records;
         if (!dtlstest::splitRecords(real, &records)) return false;
         // Start of the last record, since the recorded lengths include the 13-byte header: in a
         // 100-byte datagram ending in a 61-byte record it is 39.
         const std::size_t last = real.size() - records.back();
         if (real[last + 4] != 1) return false;  // only epoch 1 is authenticated
         *out = real;
         // XOR with a non-zero value is certain to change the byte, so the record can no longer
         // authenticate.
         out->back() ^= 0x5a;
         return true;
       }},
      {"duplicate",
       [](const Datagram& real, Datagram* out) {
         *out = real;
         return true;
       }},
  };
  for (const Kind& kind : kinds) {
    Endpoint client(true), server(false);
    dtlstest::exchangeFingerprints(client, server);
    int injected = 0;
    // Each real datagram is preceded by a hostile one aimed at the same side.
    auto filter = [&](const Endpoint& from, std::size_t, const Datagram& d) {
      Endpoint& to = &from == &client ? server : client;
      Datagram hostile;
      // Nothing is injected into a side that is done, as the test is about the handshake. A kind
      // that does not fit this datagram returns false and is not counted.
      if (!to.done() && kind.make(d, &hostile)) {
        to.context().read(hostile.data(), static_cast<unsigned>(hostile.size()));
        ++injected;
      }
      // The real datagram is always delivered, so the hostile ones are the only disturbance.
      return true;
    };
    client.context().start();
    ASSERT_TRUE(pump(
        client, server, [&] { return client.done() && server.done(); }, std::chrono::seconds(15), filter))
        << kind.name;
    // Guards against a kind that never found a datagram to work on, which matters most for the one
    // that needs an encrypted record.
    EXPECT_GT(injected, 0) << kind.name;
    // Bad input must be dropped without ending the handshake; a reported failure would let a
    // single stray datagram break a connection.
    EXPECT_EQ(client.failures + server.failures, 0) << kind.name << ": " << client.lastError << server.lastError;
    EXPECT_EQ(client.completions, 1) << kind.name;
    EXPECT_EQ(server.completions, 1) << kind.name;
    EXPECT_EQ(client.clientKey, server.clientKey) << kind.name;
  }
}

TEST(DtlsSocketTest, NonDtlsInputAndInputAfterCloseAreIgnored) {
  Endpoint server(false);
  // None of these first bytes lies in 20-64, so each must be refused without an answer.
  for (unsigned char first : {0, 1, 19, 65, 128, 200}) {
    unsigned char datagram[40] = {first};
    EXPECT_FALSE(server.socket().handlePacketMaybe(datagram, sizeof(datagram))) << int(first);
  }
  EXPECT_TRUE(server.sent.empty());
  server.context().close();
  server.context().close();  // a second close does nothing
  // 22 is in the DTLS range, so this refusal comes from the closed state and not from the first
  // byte.
  unsigned char hello[20] = {22};
  EXPECT_FALSE(server.socket().handlePacketMaybe(hello, sizeof(hello)));
  // A timer tick that arrives after close must neither send anything nor report a failure.
  server.context().handleTimeout();
  EXPECT_TRUE(server.sent.empty());
  EXPECT_EQ(server.failures, 0);
}

}  // namespace
