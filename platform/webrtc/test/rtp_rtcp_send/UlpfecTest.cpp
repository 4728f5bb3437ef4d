// ULPFEC over RED from the video sender: nothing extra at protection 0;
// with protection set, FEC packets after each frame from which a lost
// media packet is rebuilt byte for byte (RFC 5109, section 8).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"
#include "test/rtp_rtcp_send/send_test_util.h"

namespace webrtc {
namespace {

using test::Bytes;

constexpr int kVp8Pt = 100;
constexpr int kRedPt = 116;
constexpr int kUlpfecPt = 117;
constexpr size_t kRtpHeader = 12;

struct Sent {
  std::vector<Bytes> media;  // Without RED: as the receiver sees them.
  std::vector<Bytes> fec;    // FEC payloads (FEC header onwards).
};

// Splits what went out into media (unwrapped) and FEC payloads.
Sent Split(const std::vector<Bytes>& packets) {
  Sent sent;
  for (const Bytes& p : packets) {
    EXPECT_EQ(p[1] & 0x7F, kRedPt);
    // Header size: fixed + CSRCs + extension block.
    size_t offset = kRtpHeader + 4 * (p[0] & 0x0F);
    if (p[0] & 0x10) offset += 4 + 4 * ReadBigEndian16(&p[offset + 2]);
    const uint8_t block_pt = p[offset] & 0x7F;
    if (block_pt == kUlpfecPt) {
      sent.fec.emplace_back(p.begin() + offset + 1, p.end());
      continue;
    }
    EXPECT_EQ(block_pt, kVp8Pt);
    Bytes media(p.begin(), p.begin() + offset);
    media[1] = static_cast<uint8_t>((media[1] & 0x80) | block_pt);
    media.insert(media.end(), p.begin() + offset + 1, p.end());
    sent.media.push_back(std::move(media));
  }
  return sent;
}

// RFC 5109 recovery of the one packet of `fec`'s mask missing from `have`.
Bytes Recover(const Bytes& fec, const std::map<uint16_t, Bytes>& have, uint32_t ssrc) {
  const bool long_mask = (fec[0] & 0x40) != 0;
  const uint16_t sn_base = ReadBigEndian16(&fec[2]);
  const uint8_t* level = &fec[10];
  const size_t protection_length = ReadBigEndian16(level);
  uint64_t mask = uint64_t{ReadBigEndian16(level + 2)} << 32;
  if (long_mask) mask |= ReadBigEndian32(level + 4);
  const size_t payload_at = 10 + (long_mask ? 8 : 4);

  uint8_t bits[8] = {fec[0], fec[1], fec[4], fec[5], fec[6], fec[7], fec[8], fec[9]};
  Bytes payload(fec.begin() + payload_at, fec.begin() + payload_at + protection_length);
  int missing = -1;
  for (int i = 0; i < 48; ++i) {
    if (!(mask & (uint64_t{1} << (47 - i)))) continue;
    const uint16_t seq = static_cast<uint16_t>(sn_base + i);
    auto it = have.find(seq);
    if (it == have.end()) {
      EXPECT_EQ(missing, -1) << "more than one packet missing";
      missing = i;
      continue;
    }
    const Bytes& p = it->second;
    const size_t length = p.size() - kRtpHeader;
    bits[0] ^= p[0];
    bits[1] ^= p[1];
    for (int b = 0; b < 4; ++b) bits[2 + b] ^= p[4 + b];
    bits[6] ^= static_cast<uint8_t>(length >> 8);
    bits[7] ^= static_cast<uint8_t>(length);
    for (size_t b = 0; b < length; ++b) payload[b] ^= p[kRtpHeader + b];
  }
  EXPECT_NE(missing, -1);
  const size_t length = (size_t{bits[6]} << 8) | bits[7];
  Bytes packet(kRtpHeader);
  packet[0] = static_cast<uint8_t>(0x80 | (bits[0] & 0x3F));
  packet[1] = bits[1];
  WriteBigEndian16(&packet[2], static_cast<uint16_t>(sn_base + missing));
  for (int b = 0; b < 4; ++b) packet[4 + b] = bits[2 + b];
  WriteBigEndian32(&packet[8], ssrc);
  packet.insert(packet.end(), payload.begin(), payload.begin() + length);
  return packet;
}

void SendVp8Frame(RTPSenderVideo* video, size_t size, bool key, uint32_t timestamp) {
  Bytes frame(size);
  for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(i * 31 + timestamp);
  RTPVideoHeader header;
  header.frame_type = key ? VideoFrameType::kVideoFrameKey : VideoFrameType::kVideoFrameDelta;
  header.codec = kVideoCodecVP8;
  header.video_type_header = RTPVideoHeaderVP8();
  ASSERT_TRUE(video->SendVideo(kVp8Pt, kVideoCodecVP8, timestamp, timestamp, frame, nullptr, header, 125));
}

TEST(UlpfecTest, NoFecPacketsWhileProtectionIsZero) {
  test::SendStream stream;
  auto video = stream.MakeVideoSender(kRedPt, kUlpfecPt);
  SendVp8Frame(video.get(), 5000, true, 3000);
  const Sent sent = Split(stream.transport.rtp());
  EXPECT_GE(sent.media.size(), 5u);
  EXPECT_TRUE(sent.fec.empty());
}

TEST(UlpfecTest, LostMediaPacketsAreRebuiltFromTheFrameFecPackets) {
  struct Case {
    int rate;
    size_t frame_size;
  };
  // Half protection of a small frame, full protection of a frame of more
  // than 48 packets (two FEC groups, long masks).
  const Case cases[] = {{128, 6000}, {255, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame_size);
    test::SendStream stream;
    auto video = stream.MakeVideoSender(kRedPt, kUlpfecPt);
    FecProtectionParams params;
    params.fec_rate = c.rate;
    video->SetFecParameters(params, params);
    SendVp8Frame(video.get(), c.frame_size, false, 9000);
    const std::vector<Bytes> wire = stream.transport.rtp();
    for (const Bytes& p : wire) EXPECT_LE(p.size(), RTPSender::kDefaultMaxPacketSize);
    const Sent sent = Split(wire);
    ASSERT_FALSE(sent.fec.empty());
    // FEC packets follow the frame's media and carry no marker.
    EXPECT_EQ(wire.back()[1] & 0x80, 0);

    std::map<uint16_t, Bytes> by_seq;
    for (const Bytes& m : sent.media) by_seq[ReadBigEndian16(&m[2])] = m;
    // Every media packet, lost alone, comes back from the FEC packet that
    // protects it.
    size_t rebuilt = 0;
    for (const Bytes& fec : sent.fec) {
      const uint16_t sn_base = ReadBigEndian16(&fec[2]);
      const bool long_mask = (fec[0] & 0x40) != 0;
      uint64_t mask = uint64_t{ReadBigEndian16(&fec[12])} << 32;
      if (long_mask) mask |= ReadBigEndian32(&fec[14]);
      for (int i = 0; i < 48; ++i) {
        if (!(mask & (uint64_t{1} << (47 - i)))) continue;
        const uint16_t lost = static_cast<uint16_t>(sn_base + i);
        std::map<uint16_t, Bytes> have = by_seq;
        ASSERT_EQ(have.erase(lost), 1u);
        EXPECT_EQ(Recover(fec, have, test::SendStream::kSsrc), by_seq[lost]) << lost;
        ++rebuilt;
      }
    }
    EXPECT_EQ(rebuilt, sent.media.size());  // Every packet is protected once.
  }
}

TEST(UlpfecTest, FecNeedsRed) {
  test::SendStream stream;
  auto video = stream.MakeVideoSender(absl::nullopt, kUlpfecPt);
  FecProtectionParams params;
  params.fec_rate = 255;
  video->SetFecParameters(params, params);
  SendVp8Frame(video.get(), 3000, true, 100);
  for (const Bytes& p : stream.transport.rtp()) EXPECT_EQ(p[1] & 0x7F, kVp8Pt);
}

}  // namespace
}  // namespace webrtc
