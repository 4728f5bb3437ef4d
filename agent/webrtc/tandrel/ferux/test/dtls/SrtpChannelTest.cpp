// SrtpChannel against itself and against a second, independent libsrtp2
// session built here from the same key bytes.
#include "SrtpChannel.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <vector>

#include "MediaDefinitions.h"
#include "SrtpTestPackets.h"

namespace {

using ferux::SrtpChannel;
using srtptest::keyText;
using srtptest::rtcpPacket;
using srtptest::rtpPacket;

constexpr int kSlack = 64;  // room behind a packet, to see what protection writes

// The whole array is filled with 0xAA before the packet is copied in, so a write beyond the
// expected end shows up as a changed byte. Copying a Buffer copies its bytes, which is how the
// tests keep a packet as it was before an in-place operation.
struct Buffer {
  explicit Buffer(const std::vector<uint8_t>& packet) : len(static_cast<int>(packet.size())) {
    std::memset(bytes, 0xAA, sizeof(bytes));
    std::memcpy(bytes, packet.data(), packet.size());
  }
  // Only the first len bytes count: after protection that takes in the trailer, after unprotection
  // it leaves it out.
  std::vector<uint8_t> view() const { return std::vector<uint8_t>(bytes, bytes + len); }
  char bytes[ferux::DataPacket::kMaxLength + kSlack];
  int len;
};

// Two channels facing each other: a's sending key is b's receiving key.
struct ChannelPair {
  // The first argument is the sending key and the second the receiving key, hence the swap. EXPECT
  // is used because gtest's ASSERT macros cannot return from a constructor.
  ChannelPair() {
    EXPECT_TRUE(a.setRtpParams(keyText(1), keyText(2)));
    EXPECT_TRUE(b.setRtpParams(keyText(2), keyText(1)));
  }
  SrtpChannel a, b;
};

// An independent libsrtp2 session with the channel's policy.
srtp_t rawSession(const std::string& key, bool sending) {
  // The namespace must be spelled out, since the plain name would call this function again. The
  // caller owns the session and frees it with srtp_dealloc.
  srtp_t session = srtptest::rawSession(key, sending);
  EXPECT_NE(session, nullptr);
  return session;
}

TEST(SrtpChannelTest, InactiveChannelRefusesEveryOperationAndLeavesTheBuffer) {
  SrtpChannel channel;
  EXPECT_FALSE(channel.isActive());
  using Op = int (SrtpChannel::*)(char*, int*);
  // The four operations share one signature, so a single loop covers them. The RTP packet serves
  // for the RTCP calls too, since a channel without keys has to refuse whatever it is given.
  for (Op op :
       {&SrtpChannel::protectRtp, &SrtpChannel::unprotectRtp, &SrtpChannel::protectRtcp, &SrtpChannel::unprotectRtcp}) {
    Buffer buf(rtpPacket(1, 0x1234, 100));
    const auto before = buf.view();
    EXPECT_EQ((channel.*op)(buf.bytes, &buf.len), -1);
    EXPECT_EQ(buf.view(), before);
  }
}

TEST(SrtpChannelTest, KeyTextsOfTheWrongSizeFailAndKeepTheChannelInactive) {
  // Each bad text is tried in both positions beside a good key, on a fresh channel each time, so
  // neither argument's check can hide behind the other's.
  for (const char* bad : {"", "AAAA", "not base64 at all", "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"}) {
    SrtpChannel channel;
    EXPECT_FALSE(channel.setRtpParams(bad, keyText(2))) << bad;
    EXPECT_FALSE(channel.isActive());
    SrtpChannel second;
    EXPECT_FALSE(second.setRtpParams(keyText(1), bad)) << bad;
    EXPECT_FALSE(second.isActive());
  }
}

TEST(SrtpChannelTest, RtpAndRtcpRoundTripOverATableOfShapes) {
  ChannelPair pair;
  uint16_t seq = 100;
  struct Shape {
    int payload, csrcs, extensionWords;
  };
  // The last shape is the largest: 12 header bytes, 60 for the 15 CSRCs (the most the 4-bit count
  // can hold), 4 + 8 for the extension and 1400 of payload make 1484 bytes before the trailer.
  for (Shape s : {Shape{0, 0, 0}, Shape{1, 0, 0}, Shape{160, 2, 0}, Shape{1200, 0, 3}, Shape{1400, 15, 2}}) {
    const auto plain = rtpPacket(seq++, 0xCAFE, s.payload, s.csrcs, s.extensionWords);
    Buffer buf(plain);
    ASSERT_EQ(pair.a.protectRtp(buf.bytes, &buf.len), 0) << s.payload;
    EXPECT_EQ(buf.len, static_cast<int>(plain.size()) + SrtpChannel::kRtpTrailerLength);
    // This holds for the empty payload too: nothing is encrypted there, but the added trailer
    // makes the view longer.
    EXPECT_NE(buf.view(), plain);
    ASSERT_EQ(pair.b.unprotectRtp(buf.bytes, &buf.len), 0) << s.payload;
    EXPECT_EQ(buf.view(), plain);
  }
  // RTCP travels from b to a, so this loop uses the other key of the pair. The packets are 32, 40
  // and 436 bytes long.
  for (int extra : {0, 1, 100}) {
    const auto plain = rtcpPacket(0xBEEF, extra);
    Buffer buf(plain);
    ASSERT_EQ(pair.b.protectRtcp(buf.bytes, &buf.len), 0);
    EXPECT_EQ(buf.len, static_cast<int>(plain.size()) + SrtpChannel::kRtcpTrailerLength);
    ASSERT_EQ(pair.a.unprotectRtcp(buf.bytes, &buf.len), 0);
    EXPECT_EQ(buf.view(), plain);
  }
}

TEST(SrtpChannelTest, AgreesByteForByteWithAnIndependentLibsrtpSession) {
  SrtpChannel channel;
  ASSERT_TRUE(channel.setRtpParams(keyText(5), keyText(6)));
  // Both senders must see the same packets in the same order, because rollover count and SRTCP
  // index are state of the session and go into the output.
  srtp_t rawSender = rawSession(keyText(5), true);
  srtp_t rawReceiverPeer = rawSession(keyText(6), true);  // what the peer sends us

  for (int i = 0; i < 20; ++i) {
    // At i = 5 the sequence number is 65535 and at i = 6 the cast turns 65536 into 0. The payload
    // grows from 0 to 950 bytes while CSRCs and extension come and go.
    const auto plain = rtpPacket(static_cast<uint16_t>(65530 + i), 0x11223344, 50 * i, i % 3, i % 2);
    Buffer ours(plain), theirs(plain);
    ASSERT_EQ(channel.protectRtp(ours.bytes, &ours.len), 0);
    ASSERT_EQ(srtp_protect(rawSender, theirs.bytes, &theirs.len), srtp_err_status_ok);
    EXPECT_EQ(ours.view(), theirs.view()) << i;  // includes the 65535 -> 0 rollover

    Buffer incoming(plain);
    ASSERT_EQ(srtp_protect(rawReceiverPeer, incoming.bytes, &incoming.len), srtp_err_status_ok);
    ASSERT_EQ(channel.unprotectRtp(incoming.bytes, &incoming.len), 0);
    EXPECT_EQ(incoming.view(), plain);

    const auto rtcp = rtcpPacket(0x11223344, i);
    Buffer ourRtcp(rtcp), theirRtcp(rtcp);
    ASSERT_EQ(channel.protectRtcp(ourRtcp.bytes, &ourRtcp.len), 0);
    ASSERT_EQ(srtp_protect_rtcp(rawSender, theirRtcp.bytes, &theirRtcp.len), srtp_err_status_ok);
    EXPECT_EQ(ourRtcp.view(), theirRtcp.view()) << i;
  }
  srtp_dealloc(rawSender);
  srtp_dealloc(rawReceiverPeer);
}

TEST(SrtpChannelTest, RepeatedProtectionIsAllowedButReplayAndTamperingAreRejected) {
  ChannelPair pair;
  const auto plain = rtpPacket(7, 0x5555, 300);
  Buffer first(plain), second(plain);
  ASSERT_EQ(pair.a.protectRtp(first.bytes, &first.len), 0);
  ASSERT_EQ(pair.a.protectRtp(second.bytes, &second.len), 0);  // same sequence number again
  // The keystream depends on key, SSRC and packet index, so the same packet sent twice must come
  // out identical.
  EXPECT_EQ(first.view(), second.view());

  // The copy has to be taken before unprotectRtp, which decrypts in place and shortens len.
  Buffer replay = first;
  ASSERT_EQ(pair.b.unprotectRtp(first.bytes, &first.len), 0);
  EXPECT_EQ(pair.b.unprotectRtp(replay.bytes, &replay.len), -1);

  for (int offset : {1, 12, 100, 300, 311}) {  // header, payload, tag
    // Sequence numbers 9, 20, 108, 308 and 319 are all new to b, so the replay check cannot be
    // what rejects these packets.
    Buffer tampered(rtpPacket(8 + offset, 0x5555, 300));
    ASSERT_EQ(pair.a.protectRtp(tampered.bytes, &tampered.len), 0);
    tampered.bytes[offset] ^= 0x01;
    EXPECT_EQ(pair.b.unprotectRtp(tampered.bytes, &tampered.len), -1) << offset;
  }

  Buffer rtcp(rtcpPacket(0x5555));
  ASSERT_EQ(pair.a.protectRtcp(rtcp.bytes, &rtcp.len), 0);
  Buffer rtcpReplay = rtcp, rtcpTampered = rtcp;
  rtcpTampered.bytes[10] ^= 0x80;
  // The tampered copy goes first: after the genuine packet its index would already be used, and it
  // would fail as a replay. That the genuine one then passes shows that a failed packet does not
  // use up its index.
  EXPECT_EQ(pair.b.unprotectRtcp(rtcpTampered.bytes, &rtcpTampered.len), -1);
  ASSERT_EQ(pair.b.unprotectRtcp(rtcp.bytes, &rtcp.len), 0);
  EXPECT_EQ(pair.b.unprotectRtcp(rtcpReplay.bytes, &rtcpReplay.len), -1);
}

TEST(SrtpChannelTest, PacketsBehindTheReplayWindowAreRejected) {
  ChannelPair pair;
  // The sequence numbers are 10, 1033 and 1034. All three are protected in rising order and then
  // delivered newest first, so only the receiver's window decides: with 1024 places it reaches
  // back 1023 packets from the newest, and number 10 falls just outside.
  Buffer old(rtpPacket(10, 0x7777, 20));
  ASSERT_EQ(pair.a.protectRtp(old.bytes, &old.len), 0);
  Buffer edge(rtpPacket(10 + 1023, 0x7777, 20));
  ASSERT_EQ(pair.a.protectRtp(edge.bytes, &edge.len), 0);
  Buffer newest(rtpPacket(10 + 1024, 0x7777, 20));
  ASSERT_EQ(pair.a.protectRtp(newest.bytes, &newest.len), 0);
  Buffer edgeLate = edge;
  ASSERT_EQ(pair.b.unprotectRtp(newest.bytes, &newest.len), 0);
  EXPECT_EQ(pair.b.unprotectRtp(old.bytes, &old.len), -1);           // 1024 behind
  EXPECT_EQ(pair.b.unprotectRtp(edgeLate.bytes, &edgeLate.len), 0);  // 1 behind, first time
}

TEST(SrtpChannelTest, ProtectionNeverGrowsAPacketPastThePacketRecord) {
  ChannelPair pair;
  const int maxRtp = ferux::DataPacket::kMaxLength - SrtpChannel::kRtpTrailerLength;
  const int maxRtcp = ferux::DataPacket::kMaxLength - SrtpChannel::kRtcpTrailerLength;
  uint16_t seq = 1;
  for (int size : {maxRtp - 1, maxRtp, maxRtp + 1, ferux::DataPacket::kMaxLength}) {
    // Without CSRCs and extension the header takes 12 bytes, so the whole packet is exactly `size`
    // bytes long.
    const auto plain = rtpPacket(seq++, 0x9999, size - 12);
    Buffer buf(plain);
    const int rc = pair.a.protectRtp(buf.bytes, &buf.len);
    EXPECT_EQ(rc, size <= maxRtp ? 0 : -1) << size;
    EXPECT_LE(buf.len, ferux::DataPacket::kMaxLength);
    // Bytes behind kMaxLength must still hold the fill pattern, whether the packet was accepted or
    // refused. The cast matters where char is signed, as 0xAA would then read as a negative
    // number.
    for (int i = ferux::DataPacket::kMaxLength; i < static_cast<int>(sizeof(buf.bytes)); ++i) {
      ASSERT_EQ(static_cast<uint8_t>(buf.bytes[i]), 0xAA) << size;
    }
    if (rc == 0) {
      ASSERT_EQ(pair.b.unprotectRtp(buf.bytes, &buf.len), 0);
      EXPECT_EQ(buf.view(), plain);
    } else {
      EXPECT_EQ(buf.view(), plain);
    }
  }
  // The report takes 32 bytes and the APP part 4 + 4 * words, so the first value gives the largest
  // packet that fits and the other two are too long. With a maxRtcp of 1486, for example, 362
  // words make 1484 bytes, 363 make 1488 and 364 make 1492.
  for (int words : {(maxRtcp - 32) / 4 - 1, (maxRtcp - 32) / 4, (maxRtcp - 32) / 4 + 1}) {
    const auto plain = rtcpPacket(0x9999, words);
    Buffer buf(plain);
    const bool fits = static_cast<int>(plain.size()) <= maxRtcp;
    EXPECT_EQ(pair.a.protectRtcp(buf.bytes, &buf.len), fits ? 0 : -1) << plain.size();
    EXPECT_LE(buf.len, ferux::DataPacket::kMaxLength);
    EXPECT_EQ(static_cast<uint8_t>(buf.bytes[ferux::DataPacket::kMaxLength]), 0xAA);
  }
}

TEST(SrtpChannelTest, TruncatedAndGarbageInputFailsCleanly) {
  ChannelPair pair;
  Buffer good(rtpPacket(3, 0x4242, 100));
  ASSERT_EQ(pair.a.protectRtp(good.bytes, &good.len), 0);
  // The protected packet has 12 + 100 + 10 = 122 bytes, so the cuts run from 0 to 120 and never
  // reach the full length.
  for (int len = 0; len < good.len; len += 3) {
    Buffer cut = good;
    cut.len = len;
    EXPECT_EQ(pair.b.unprotectRtp(cut.bytes, &cut.len), -1) << len;
    Buffer cutRtcp = good;
    cutRtcp.len = len;
    EXPECT_EQ(pair.b.unprotectRtcp(cutRtcp.bytes, &cutRtcp.len), -1) << len;
  }
  // A header that announces more CSRCs and extension words than it carries.
  std::vector<uint8_t> lying = rtpPacket(4, 0x4242, 4, 0, 1);
  // 0x9f keeps version 2 and the extension bit but sets the CSRC count to 15, which would need 60
  // bytes in a packet of 24.
  lying[0] = 0x9f;
  // This is the high byte of the extension length as built, so 1 word becomes 0xff01.
  lying[14] = 0xff;
  Buffer buf(lying);
  EXPECT_EQ(pair.b.unprotectRtp(buf.bytes, &buf.len), -1);
  int negative = -5;
  EXPECT_EQ(pair.a.protectRtp(buf.bytes, &negative), -1);
  EXPECT_EQ(pair.a.unprotectRtp(buf.bytes, &negative), -1);
}

}  // namespace
