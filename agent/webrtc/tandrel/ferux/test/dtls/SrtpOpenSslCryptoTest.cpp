// libsrtp2 on OpenSSL's crypto against libsrtp2's built-in crypto, in one
// process: sessions made before the OpenSSL back end is installed keep the
// built-in implementation, so both run side by side on the same packets.
#include "SrtpOpenSslCrypto.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <vector>

#include "SrtpChannel.h"
#include "SrtpTestPackets.h"

namespace {

using ferux::SrtpOpenSslCrypto;
using srtptest::rtcpPacket;
using srtptest::rtpPacket;

using Bytes = std::vector<uint8_t>;

srtp_t session(const std::string& key, bool sending) { return srtptest::rawSession(key, sending); }

// One sending and one receiving session on the same key.
struct Sessions {
  Sessions() : sender(session(srtptest::keyText(9), true)), receiver(session(srtptest::keyText(9), false)) {}
  ~Sessions() {
    if (sender != nullptr) srtp_dealloc(sender);
    if (receiver != nullptr) srtp_dealloc(receiver);
  }
  srtp_t sender;
  srtp_t receiver;
};

// Made during static initialisation, before anything installs the back end.
struct BuiltIn {
  BuiltIn() : initStatus(srtp_init()), sessions() {}
  srtp_err_status_t initStatus;
  Sessions sessions;
};
BuiltIn builtIn;

enum class Op { ProtectRtp, UnprotectRtp, ProtectRtcp, UnprotectRtcp };

bool apply(srtp_t s, Op op, Bytes* packet) {
  const std::size_t original = packet->size();
  packet->resize(original + SRTP_MAX_TRAILER_LEN);
  int len = static_cast<int>(original);
  srtp_err_status_t status = srtp_err_status_fail;
  switch (op) {
    case Op::ProtectRtp:
      status = srtp_protect(s, packet->data(), &len);
      break;
    case Op::UnprotectRtp:
      status = srtp_unprotect(s, packet->data(), &len);
      break;
    case Op::ProtectRtcp:
      status = srtp_protect_rtcp(s, packet->data(), &len);
      break;
    case Op::UnprotectRtcp:
      status = srtp_unprotect_rtcp(s, packet->data(), &len);
      break;
  }
  packet->resize(status == srtp_err_status_ok ? static_cast<std::size_t>(len) : original);
  return status == srtp_err_status_ok;
}

class SrtpOpenSslCryptoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(builtIn.initStatus, srtp_err_status_ok);
    ASSERT_NE(builtIn.sessions.sender, nullptr);
    installed = SrtpOpenSslCrypto::install();
  }
  static bool installed;
};
bool SrtpOpenSslCryptoTest::installed = false;

TEST_F(SrtpOpenSslCryptoTest, InstallsOnceAndNewSessionsUseIt) {
  ASSERT_TRUE(installed);
  EXPECT_TRUE(SrtpOpenSslCrypto::install());  // a second call changes nothing
  const long before = SrtpOpenSslCrypto::liveCipherObjects();
  EXPECT_EQ(before, 0) << "the built-in sessions must not hold OpenSSL ciphers";
  {
    Sessions openssl;
    ASSERT_NE(openssl.sender, nullptr);
    EXPECT_GT(SrtpOpenSslCrypto::liveCipherObjects(), before);
  }
  EXPECT_EQ(SrtpOpenSslCrypto::liveCipherObjects(), before);
  ferux::SrtpChannel channel;  // the channel's own one-time set-up leaves it in place
  EXPECT_TRUE(channel.setRtpParams(srtptest::keyText(1), srtptest::keyText(2)));
  EXPECT_GT(SrtpOpenSslCrypto::liveCipherObjects(), before);
}

// This file's built-in sessions initialised libsrtp2 before any channel (as
// another library of the process may): the first channel still installs the
// OpenSSL back end, and its sessions use it. (Run alone, as ctest runs each
// test; after the suite above it finds the back end installed.)
TEST(SrtpChannelSetUpTest, InstallsTheBackEndAlsoAfterAnotherInitialisation) {
  ASSERT_EQ(builtIn.initStatus, srtp_err_status_ok);
  ferux::SrtpChannel channel;
  ASSERT_TRUE(channel.setRtpParams(srtptest::keyText(1), srtptest::keyText(2)));
  EXPECT_GT(SrtpOpenSslCrypto::liveCipherObjects(), 0);
}

// RFC 3711 B.2 (AES-CM keystream) and B.3 (key derivation) through the
// cipher, RFC 2202 through the auth function: the types' own test data.
TEST_F(SrtpOpenSslCryptoTest, PassesTheRfcTestVectors) {
  EXPECT_EQ(srtp_cipher_type_self_test(&SrtpOpenSslCrypto::cipherType()), srtp_err_status_ok);
  EXPECT_EQ(srtp_auth_type_self_test(&SrtpOpenSslCrypto::authType()), srtp_err_status_ok);

  // A wrong expected keystream must be caught, or the vectors prove nothing.
  srtp_cipher_test_case_t wrong = *SrtpOpenSslCrypto::cipherType().test_data;
  Bytes bad(wrong.ciphertext, wrong.ciphertext + wrong.ciphertext_length_octets);
  bad[5] ^= 1;
  wrong.ciphertext = bad.data();
  wrong.next_test_case = nullptr;
  EXPECT_NE(srtp_cipher_type_test(&SrtpOpenSslCrypto::cipherType(), &wrong), srtp_err_status_ok);
}

TEST_F(SrtpOpenSslCryptoTest, ByteIdenticalToTheBuiltInCryptoOverATableOfPackets) {
  ASSERT_TRUE(installed);
  Sessions openssl;
  uint16_t seq = 65000;  // crosses the 16-bit wrap into the next rollover count
  int cases = 0;
  for (int payload : {0, 1, 15, 16, 17, 100, 160, 999, 1200, 1400}) {
    for (int csrcs : {0, 3}) {
      for (int extensionWords : {0, 2}) {
        const Bytes plain = rtpPacket(seq, 0xA1B2C3D4, payload, csrcs, extensionWords);
        seq = static_cast<uint16_t>(seq + 61);
        Bytes ours = plain, theirs = plain;
        ASSERT_TRUE(apply(openssl.sender, Op::ProtectRtp, &ours));
        ASSERT_TRUE(apply(builtIn.sessions.sender, Op::ProtectRtp, &theirs));
        ASSERT_EQ(ours, theirs) << payload << "/" << csrcs << "/" << extensionWords;
        // Each side unprotects the other's output.
        ASSERT_TRUE(apply(openssl.receiver, Op::UnprotectRtp, &theirs));
        ASSERT_TRUE(apply(builtIn.sessions.receiver, Op::UnprotectRtp, &ours));
        EXPECT_EQ(ours, plain);
        EXPECT_EQ(theirs, plain);
        ++cases;
      }
    }
  }
  for (int words : {0, 1, 3, 50, 340}) {
    const Bytes plain = rtcpPacket(0xA1B2C3D4, words);
    Bytes ours = plain, theirs = plain;
    ASSERT_TRUE(apply(openssl.sender, Op::ProtectRtcp, &ours));
    ASSERT_TRUE(apply(builtIn.sessions.sender, Op::ProtectRtcp, &theirs));
    ASSERT_EQ(ours, theirs) << words;
    ASSERT_TRUE(apply(openssl.receiver, Op::UnprotectRtcp, &theirs));
    ASSERT_TRUE(apply(builtIn.sessions.receiver, Op::UnprotectRtcp, &ours));
    EXPECT_EQ(ours, plain);
    EXPECT_EQ(theirs, plain);
  }
  EXPECT_EQ(cases, 40);
}

TEST_F(SrtpOpenSslCryptoTest, TamperedAndReplayedPacketsAreStillRejected) {
  ASSERT_TRUE(installed);
  Sessions openssl;
  Bytes packet = rtpPacket(5, 0x0F0F, 200);
  ASSERT_TRUE(apply(openssl.sender, Op::ProtectRtp, &packet));
  for (std::size_t at : {std::size_t{2}, std::size_t{20}, packet.size() - 1}) {
    Bytes tampered = packet;
    tampered[at] ^= 0x40;
    EXPECT_FALSE(apply(openssl.receiver, Op::UnprotectRtp, &tampered)) << at;
  }
  Bytes first = packet, replay = packet;
  EXPECT_TRUE(apply(openssl.receiver, Op::UnprotectRtp, &first));
  EXPECT_FALSE(apply(openssl.receiver, Op::UnprotectRtp, &replay));

  Bytes rtcp = rtcpPacket(0x0F0F, 4);
  ASSERT_TRUE(apply(openssl.sender, Op::ProtectRtcp, &rtcp));
  Bytes rtcpTampered = rtcp, rtcpReplay = rtcp;
  rtcpTampered[9] ^= 1;
  EXPECT_FALSE(apply(openssl.receiver, Op::UnprotectRtcp, &rtcpTampered));
  EXPECT_TRUE(apply(openssl.receiver, Op::UnprotectRtcp, &rtcp));
  EXPECT_FALSE(apply(openssl.receiver, Op::UnprotectRtcp, &rtcpReplay));
}

}  // namespace
