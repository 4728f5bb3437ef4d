// Builders, walks and padding operations of RtpUtils, on golden bytes and on
// hostile packets whose bytes past the datagram are guarded.
#include "rtp/RtpUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "GuardedPacket.h"

namespace ferux {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const DataPacket& packet) { return Bytes(packet.data, packet.data + packet.length); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Offsets and sizes of the blocks a walk hands on.
std::vector<std::pair<long, uint32_t>> walk(const std::shared_ptr<DataPacket>& packet) {
  std::vector<std::pair<long, uint32_t>> blocks;
  RtpUtils::forEachRtcpBlock(packet, [&](RtcpHeader* chead) {
    blocks.emplace_back(reinterpret_cast<char*>(chead) - packet->data, chead->getSize());
    // A callback may read the common header of every block it gets.
    volatile uint32_t ssrc = chead->getSSRC();
    (void)ssrc;
  });
  return blocks;
}

// --- golden packets -------------------------------------------------------

const Bytes kSenderReport = {
    0x80, 0xC8, 0x00, 0x06,  // V=2 RC=0, SR, length 6 (28 bytes)
    0x00, 0x00, 0x04, 0xD2,  // sender SSRC 1234
    0xE9, 0x4A, 0x5B, 0x6C,  // NTP seconds
    0x7D, 0x8E, 0x9F, 0x01,  // NTP fraction
    0x00, 0x01, 0x5F, 0x90,  // RTP timestamp
    0x00, 0x00, 0x01, 0x2C,  // packets sent
    0x00, 0x04, 0x93, 0xE0,  // octets sent
};
const Bytes kSdes = {
    0x81, 0xCA, 0x00, 0x04,  // V=2 SC=1, SDES, length 4 (20 bytes)
    0x00, 0x00, 0x04, 0xD2,  // chunk SSRC 1234
    0x01, 0x0A, 'u',  's',   // CNAME, 10 bytes
    'e',  'r',  '@',  'h',   //
    'o',  's',  't',  0x00,  // end of items
};
const Bytes kSdesEmptyChunk = {
    0x81, 0xCA, 0x00, 0x02,  // V=2 SC=1, SDES, length 2 (12 bytes)
    0x00, 0x00, 0x00, 0x01,  // chunk SSRC 1
    0x00, 0x00, 0x00, 0x00,  // end of items
};
const Bytes kReceiverReport = {
    0x81, 0xC9, 0x00, 0x07,  // V=2 RC=1, RR, length 7 (32 bytes)
    0x00, 0x00, 0x00, 0x01,  // sender SSRC 1
    0x00, 0x00, 0x16, 0x2E,  // source SSRC 5678
    0x00, 0x00, 0x00, 0x00,  // fraction lost, cumulative lost
    0x00, 0x00, 0x10, 0x00,  // cycles, highest sequence number
    0x00, 0x00, 0x00, 0x10,  // jitter
    0x00, 0x00, 0x00, 0x00,  // last SR
    0x00, 0x00, 0x00, 0x00,  // delay since last SR
};
const Bytes kRemb = {
    0x8F, 0xCE, 0x00, 0x05,  // V=2 FMT=15, PSFB, length 5 (24 bytes)
    0x00, 0x00, 0x00, 0x01,  // sender SSRC 1
    0x00, 0x00, 0x00, 0x00,  // media source 0
    'R',  'E',  'M',  'B',   // unique id
    0x01, 0x0B, 0xD0, 0x90,  // 1 SSRC, exp 2 mantissa 250000
    0x00, 0x00, 0x16, 0x2E,  // SSRC 5678
};
const Bytes kNack = {
    0x81, 0xCD, 0x00, 0x05,  // V=2 FMT=1, RTPFB, length 5 (24 bytes)
    0x00, 0x00, 0x00, 0x01,  // sender SSRC 1
    0x00, 0x00, 0x16, 0x2E,  // media source 5678
    0x00, 0x64, 0x00, 0x05,  // PID 100, BLP 0x0005
    0xFF, 0xFF, 0x00, 0x00,  // PID 65535, BLP 0
    0x00, 0x00, 0x80, 0x00,  // PID 0, BLP 0x8000
};
const Bytes kPli = {
    0x81, 0xCE, 0x00, 0x02,  // V=2 FMT=1, PSFB, length 2
    0x00, 0x00, 0x00, 0x01,  // sender SSRC 1
    0x00, 0x00, 0x16, 0x2E,  // media source 5678
};
const Bytes kRtp = {
    0x80, 0x60, 0x00, 0x01,  // V=2, PT=96, seq 1
    0x00, 0x00, 0x00, 0x00,  // timestamp
    0x00, 0x00, 0x16, 0x2E,  // SSRC
    0x01, 0x02, 0x03, 0x04,  // payload
};

// --- sequence numbers -----------------------------------------------------

TEST(RtpUtilsTest, SequenceNumberComparisonWraps) {
  struct Case {
    uint16_t first, last;
    bool less;
  };
  const Case cases[] = {
      {10, 20, true},   {20, 10, false},  {5, 5, false},     {4105, 10, false},
      {4106, 10, true}, {65535, 0, true}, {0, 65535, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RtpUtils::sequenceNumberLessThan(c.first, c.last), c.less) << c.first << " < " << c.last;
  }
}

TEST(RtpUtilsTest, NarrowNumberComparison) {
  EXPECT_FALSE(RtpUtils::numberLessThan(17, 2, 8));  // 15 ahead: threshold 15
  EXPECT_TRUE(RtpUtils::numberLessThan(18, 2, 8));
  EXPECT_FALSE(RtpUtils::numberLessThan(0, 255, 8));  // 1 ahead on the 8-bit ring
  for (int bits : {0, 1, 4}) EXPECT_FALSE(RtpUtils::numberLessThan(0, 7, bits)) << bits;
  // Wider than 16 counts as 16; negative widths as 0.
  EXPECT_EQ(RtpUtils::numberLessThan(10, 20, 32), RtpUtils::sequenceNumberLessThan(10, 20));
  EXPECT_FALSE(RtpUtils::numberLessThan(10, 20, -3));
}

// --- builders -------------------------------------------------------------

TEST(RtpUtilsTest, CreatePliBytes) {
  const Bytes expected = {
      0x81, 0xCE, 0x00, 0x02,  // V=2 FMT=1, PSFB, length 2
      0x00, 0x00, 0x00, 0x02,  // sender: the sink SSRC
      0x00, 0x00, 0x00, 0x01,  // media source
  };
  auto pli = RtpUtils::createPLI(1, 2);
  EXPECT_EQ(bytesOf(*pli), expected);
  EXPECT_EQ(pli->comp, 0);
  EXPECT_EQ(pli->type, VIDEO_PACKET);
  EXPECT_GT(pli->received_time_ms, 0u);
  EXPECT_TRUE(RtpUtils::isPLI(pli));
  EXPECT_FALSE(RtpUtils::isFIR(pli));
}

TEST(RtpUtilsTest, CreateFirBytes) {
  const Bytes expected = {
      0x84, 0xCE, 0x00, 0x04,  // V=2 FMT=4, PSFB, length 4
      0xAA, 0xBB, 0xCC, 0xDD,  // sender: the sink SSRC
      0x11, 0x22, 0x33, 0x44,  // media source: the source SSRC
      0x11, 0x22, 0x33, 0x44,  // FIR item SSRC
      0x07, 0x00, 0x00, 0x00,  // sequence number, reserved
  };
  auto fir = RtpUtils::createFIR(0x11223344, 0xAABBCCDD, 7);
  EXPECT_EQ(bytesOf(*fir), expected);
  EXPECT_EQ(fir->comp, 0);
  EXPECT_EQ(fir->type, VIDEO_PACKET);
  EXPECT_TRUE(RtpUtils::isFIR(fir));
  EXPECT_FALSE(RtpUtils::isPLI(fir));
}

TEST(RtpUtilsTest, CreateRembBytes) {
  const Bytes expected = {
      0x8F, 0xCE, 0x00, 0x06,  // V=2 FMT=15, PSFB, length 6 (28 bytes)
      0x00, 0x00, 0x00, 0x01,  // sender SSRC
      0x00, 0x00, 0x00, 0x00,  // media source 0
      'R',  'E',  'M',  'B',   // unique id
      0x02, 0x0B, 0xD0, 0x90,  // 2 SSRCs, exp 2 mantissa 250000
      0x00, 0x00, 0x00, 0x02,  // SSRC 2
      0x00, 0x00, 0x00, 0x03,  // SSRC 3
  };
  auto remb = RtpUtils::createREMB(1, {2, 3}, 1000000);
  EXPECT_EQ(bytesOf(*remb), expected);
  EXPECT_EQ(remb->comp, 0);
  EXPECT_EQ(remb->type, OTHER_PACKET);
  auto* chead = reinterpret_cast<RtcpHeader*>(remb->data);
  EXPECT_TRUE(chead->isREMB());
  EXPECT_EQ(chead->getREMBBitRate(), 1000000u);
}

TEST(RtpUtilsTest, CreateRembKeepsAtMostFiftySsrcs) {
  std::vector<uint32_t> ssrcs;
  for (uint32_t i = 1; i <= 60; ++i) ssrcs.push_back(i);
  auto remb = RtpUtils::createREMB(9, ssrcs, 500);
  ASSERT_EQ(remb->length, 20 + 4 * 50);
  auto* chead = reinterpret_cast<RtcpHeader*>(remb->data);
  EXPECT_EQ(chead->getLength(), 54);
  EXPECT_EQ(chead->getREMBNumSSRC(), 50);
  EXPECT_EQ(chead->getREMBFeedSSRC(49), 50u);
  EXPECT_EQ(walk(remb).size(), 1u);
}

// --- compound walk --------------------------------------------------------

TEST(RtpUtilsTest, WalksRealCompoundPackets) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::pair<long, uint32_t>> blocks;
  };
  const Case cases[] = {
      {"SR + SDES", concat({kSenderReport, kSdes}), {{0, 28}, {28, 20}}},
      {"RR + REMB", concat({kReceiverReport, kRemb}), {{0, 32}, {32, 24}}},
      {"RR + 12-byte SDES", concat({kReceiverReport, kSdesEmptyChunk}), {{0, 32}, {32, 12}}},
      {"RR + NACK + PLI + REMB",
       concat({kReceiverReport, kNack, kPli, kRemb}),
       {{0, 32}, {32, 24}, {56, 12}, {68, 24}}},
  };
  for (const auto& c : cases) {
    GuardedPacket packet(c.bytes);
    EXPECT_EQ(walk(packet.get()), c.blocks) << c.name;
  }
}

TEST(RtpUtilsTest, WalkHandsOnTheBlocksInPlace) {
  GuardedPacket packet(concat({kReceiverReport, kRemb}));
  RtpUtils::forEachRtcpBlock(packet.get(), [](RtcpHeader* chead) {
    RtpUtils::updateREMB(chead, 262142);  // the RR is left alone
  });
  const Bytes after = bytesOf(*packet.get());
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 32), kReceiverReport);
  EXPECT_EQ(after[32 + 16], 0x01);  // SSRC count kept
  EXPECT_EQ(after[32 + 17], 0x03);
  EXPECT_EQ(after[32 + 18], 0xFF);
  EXPECT_EQ(after[32 + 19], 0xFE);
}

TEST(RtpUtilsTest, HostileCompoundPacketsStopTheWalk) {
  Bytes rr_header_only = {0x80, 0xC9, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};  // RR, RC=0, 8 bytes
  Bytes zero_length = {0x81, 0xCE, 0x00, 0x00};                             // a 4-byte "block"
  Bytes nack_overlong = kNack;
  nack_overlong[3] = 0x40;  // claims 260 bytes
  Bytes remb_max_length = kRemb;
  remb_max_length[2] = 0xFF;
  remb_max_length[3] = 0xFF;  // claims 262144 bytes
  struct Case {
    const char* name;
    Bytes bytes;
    size_t blocks;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one byte", {0x80}, 0},
      {"RTP payload type 96", kRtp, 0},
      {"RTP payload type 111", {0x80, 0x6F, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
      {"payload type 192 is not RTCP", {0x80, 0xC0, 0x00, 0x01, 0, 0, 0, 1}, 0},
      {"header shorter than its common part", {0x80, 0xC9, 0x00}, 0},
      {"zero length first", zero_length, 0},
      {"zero length after a block", concat({rr_header_only, zero_length, rr_header_only}), 1},
      {"40 bytes, second claims 12 at 32", concat({kReceiverReport, Bytes{0x81, 0xCE, 0x00, 0x02, 0, 0, 0, 1}}), 1},
      {"NACK list longer than the packet", concat({kReceiverReport, nack_overlong}), 1},
      {"REMB with the largest length", concat({kSenderReport, remb_max_length}), 1},
      {"FIR list cut short", concat({kPli, Bytes{0x84, 0xCE, 0x00, 0x06, 0, 0, 0, 1, 0, 0, 0, 2}}), 1},
      {"trailing stub of 3 bytes", concat({kPli, Bytes{0x81, 0xCE, 0x00}}), 1},
      {"exact fit", concat({rr_header_only, rr_header_only}), 2},
  };
  for (const auto& c : cases) {
    GuardedPacket packet(c.bytes);
    const auto blocks = walk(packet.get());
    EXPECT_EQ(blocks.size(), c.blocks) << c.name;
    for (const auto& block : blocks) {
      EXPECT_LE(block.first + block.second, c.bytes.size()) << c.name;
    }
    // The predicates and the NACK walk run over the same bounded blocks.
    RtpUtils::isPLI(packet.get());
    RtpUtils::isFIR(packet.get());
    RtpUtils::forEachRtcpBlock(packet.get(), [](RtcpHeader* chead) {
      RtpUtils::forEachNack(chead, [](uint16_t, uint16_t, RtcpHeader*) {});
      RtpUtils::updateREMB(chead, 1000);
    });
  }
}

// Seeded random damage to real compound packets: cut anywhere, bytes (length
// fields above all) overwritten. Every operation stays inside the datagram.
TEST(RtpUtilsTest, DamagedPacketsNeverReadPastTheDatagram) {
  const Bytes seeds[] = {
      concat({kSenderReport, kSdes}),
      concat({kReceiverReport, kNack, kPli, kRemb}),
      concat({kRemb, kNack}),
      kRtp,
  };
  std::mt19937 random(20240607);
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = seeds[round % 4];
    bytes.resize(random() % (bytes.size() + 1));
    for (int flips = random() % 4; flips > 0 && !bytes.empty(); --flips) {
      const size_t at = random() % bytes.size();
      // Length fields sit at bytes 2-3 of each block: favour them.
      const size_t target = (random() % 2 == 0) ? (at & ~size_t{3}) + 2 + random() % 2 : at;
      if (target < bytes.size()) bytes[target] = static_cast<uint8_t>(random());
    }
    GuardedPacket packet(bytes);
    for (const auto& block : walk(packet.get())) {
      ASSERT_LE(block.first + block.second, bytes.size()) << "round " << round;
    }
    RtpUtils::isPLI(packet.get());
    RtpUtils::isFIR(packet.get());
    RtpUtils::forEachRtcpBlock(packet.get(), [](RtcpHeader* chead) {
      RtpUtils::forEachNack(chead, [](uint16_t, uint16_t, RtcpHeader*) {});
      RtpUtils::updateREMB(chead, 123456);
    });
    RtpUtils::getPaddingLength(packet.get());
    RtpUtils::makePaddingPacket(packet.get(), 16);
  }
}

TEST(RtpUtilsTest, WalkIgnoresALengthFieldPastTheBuffer) {
  Bytes full(DataPacket::kMaxLength, 0);
  for (size_t i = 0; i < full.size(); i += 4) {
    full[i] = 0x80;
    full[i + 1] = 0xC9;
    full[i + 3] = 0x01;  // 8-byte RRs back to back
  }
  GuardedPacket packet(full);
  packet.get()->length = 4000;                            // a corrupted record: the buffer still ends at 1500
  EXPECT_EQ(walk(packet.get()).size(), full.size() / 8);  // the 4-byte stub at 1496 is not handed on
  packet.get()->length = -5;
  EXPECT_TRUE(walk(packet.get()).empty());
}

TEST(RtpUtilsTest, PliAndFirAnywhereInACompound) {
  GuardedPacket rr_pli(concat({kReceiverReport, kPli}));
  EXPECT_TRUE(RtpUtils::isPLI(rr_pli.get()));
  EXPECT_FALSE(RtpUtils::isFIR(rr_pli.get()));

  auto fir = RtpUtils::createFIR(5, 6, 1);
  GuardedPacket sr_fir(concat({kSenderReport, bytesOf(*fir)}));
  EXPECT_TRUE(RtpUtils::isFIR(sr_fir.get()));
  EXPECT_FALSE(RtpUtils::isPLI(sr_fir.get()));

  GuardedPacket nack(kNack);  // FMT 1 of type 205 is not a PLI
  EXPECT_FALSE(RtpUtils::isPLI(nack.get()));
  GuardedPacket rtp(kRtp);
  EXPECT_FALSE(RtpUtils::isPLI(rtp.get()));
}

// --- NACK walk ------------------------------------------------------------

TEST(RtpUtilsTest, NackWalkVisitsEveryItem) {
  GuardedPacket packet(concat({kReceiverReport, kNack}));
  std::vector<std::pair<uint16_t, uint16_t>> items;
  RtpUtils::forEachRtcpBlock(packet.get(), [&](RtcpHeader* chead) {
    RtpUtils::forEachNack(chead, [&](uint16_t pid, uint16_t blp, RtcpHeader* view) {
      EXPECT_EQ(view->getNackPid(), pid);
      EXPECT_EQ(view->getNackBlp(), blp);
      items.emplace_back(pid, blp);
    });
  });
  const std::vector<std::pair<uint16_t, uint16_t>> expected = {{100, 5}, {65535, 0}, {0, 0x8000}};
  EXPECT_EQ(items, expected);
}

TEST(RtpUtilsTest, NackWalkBySize) {
  struct Case {
    uint16_t length_field;
    uint8_t packet_type;
    int calls;
  };
  const Case cases[] = {{3, 205, 1}, {2, 205, 0}, {1, 205, 0}, {4, 205, 2}, {3, 206, 0}};
  for (const auto& c : cases) {
    Bytes bytes((c.length_field + 1) * 4, 0);
    auto* chead = reinterpret_cast<RtcpHeader*>(bytes.data());
    chead->version = 2;
    chead->setBlockCount(1);
    chead->setPacketType(c.packet_type);
    chead->setLength(c.length_field);
    GuardedPacket packet(bytes);
    int calls = 0;
    RtpUtils::forEachRtcpBlock(packet.get(), [&](RtcpHeader* block) {
      RtpUtils::forEachNack(block, [&](uint16_t, uint16_t, RtcpHeader*) { ++calls; });
    });
    EXPECT_EQ(calls, c.calls) << "length " << c.length_field << " type " << int(c.packet_type);
  }
}

// --- REMB rewrite ---------------------------------------------------------

TEST(RtpUtilsTest, UpdateRembOnlyTouchesRealRembs) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool changed;
  };
  Bytes not_remb = kRemb;
  not_remb[12] = 'X';
  Bytes fmt_1 = kRemb;
  fmt_1[0] = 0x81;
  Bytes short_block = Bytes(kRemb.begin(), kRemb.begin() + 16);
  short_block[3] = 0x03;  // 16 bytes: no room for the bit rate
  const Case cases[] = {
      {"REMB", kRemb, true},
      {"letters not REMB", not_remb, false},
      {"FMT 1", fmt_1, false},
      {"block too short", short_block, false},
  };
  for (const auto& c : cases) {
    GuardedPacket packet(c.bytes);
    RtpUtils::forEachRtcpBlock(packet.get(), [](RtcpHeader* chead) { RtpUtils::updateREMB(chead, 262143); });
    const Bytes after = bytesOf(*packet.get());
    if (c.changed) {
      Bytes expected = c.bytes;
      expected[17] = 0x05;
      expected[18] = 0xFF;
      expected[19] = 0xFF;
      EXPECT_EQ(after, expected) << c.name;
    } else {
      EXPECT_EQ(after, c.bytes) << c.name;
    }
  }
}

// --- padding --------------------------------------------------------------

TEST(RtpUtilsTest, PaddingLength) {
  Bytes padded = kRtp;
  padded[0] |= 0x20;
  padded.back() = 3;
  Bytes unpadded = kRtp;
  unpadded.back() = 9;  // not a padding count without P
  struct Case {
    const char* name;
    Bytes bytes;
    int expected;
  };
  const Case cases[] = {
      {"padding flag", padded, 3},
      {"no padding flag", unpadded, 0},
      {"shorter than the fixed header", Bytes{0xA0, 0x60, 0x00}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    GuardedPacket packet(c.bytes);
    EXPECT_EQ(RtpUtils::getPaddingLength(packet.get()), c.expected) << c.name;
  }
}

TEST(RtpUtilsTest, MakePaddingPacketKeepsTheHeader) {
  const Bytes header = {
      0x80, 0xE0, 0x00, 0x07,  // V=2, M=1 PT=96, seq 7
      0x00, 0x00, 0x03, 0xE8,  // timestamp
      0x00, 0x00, 0x16, 0x2E,  // SSRC
  };
  GuardedPacket packet(header, AUDIO_PACKET);
  packet.get()->comp = 1;
  auto padding = RtpUtils::makePaddingPacket(packet.get(), 4);
  ASSERT_TRUE(padding);
  const Bytes expected = {
      0xA0, 0x60, 0x00, 0x07,  // P=1, M=0
      0x00, 0x00, 0x03, 0xE8,  // timestamp
      0x00, 0x00, 0x16, 0x2E,  // SSRC
      0x00, 0x00, 0x00, 0x04,  // padding, count 4
  };
  EXPECT_EQ(bytesOf(*padding), expected);
  EXPECT_EQ(padding->comp, 1);
  EXPECT_EQ(padding->type, AUDIO_PACKET);
  EXPECT_EQ(RtpUtils::getPaddingLength(padding), 4);
}

TEST(RtpUtilsTest, MakePaddingPacketCarriesCsrcsAndExtensionNotPayload) {
  const Bytes packet_bytes = {
      0x91, 0xE0, 0x00, 0x07,  // V=2 X=1 CC=1, M=1 PT=96
      0x00, 0x00, 0x03, 0xE8,  // timestamp
      0x00, 0x00, 0x16, 0x2E,  // SSRC
      0x00, 0x00, 0x00, 0x09,  // CSRC
      0xBE, 0xDE, 0x00, 0x01,  // one-byte extension, 1 word
      0x10, 0x01, 0x00, 0x00,  // element
      0xAA, 0xBB, 0xCC, 0xDD,  // payload: dropped
  };
  GuardedPacket packet(packet_bytes);
  auto padding = RtpUtils::makePaddingPacket(packet.get(), 255);
  ASSERT_TRUE(padding);
  ASSERT_EQ(padding->length, 24 + 255);
  Bytes expected(packet_bytes.begin(), packet_bytes.begin() + 24);
  expected[0] = 0xB1;
  expected[1] = 0x60;
  expected.resize(24 + 255, 0);
  expected.back() = 255;
  EXPECT_EQ(bytesOf(*padding), expected);
}

TEST(RtpUtilsTest, MakePaddingPacketRefusesWhatCannotBeBuilt) {
  Bytes lying_extension = {
      0x90, 0x60, 0x00, 0x07,  // X=1
      0x00, 0x00, 0x03, 0xE8,  // timestamp
      0x00, 0x00, 0x16, 0x2E,  // SSRC
      0xBE, 0xDE, 0x00, 0x10,  // claims 16 words
      0x10, 0x01, 0x00, 0x00,  // only one there
  };
  Bytes big_header = {
      0x90, 0x60, 0x00, 0x07,  // X=1
      0x00, 0x00, 0x03, 0xE8,  // timestamp
      0x00, 0x00, 0x16, 0x2E,  // SSRC
      0xBE, 0xDE, 0x01, 0x5E,  // 350 words: a 1416-byte header
  };
  big_header.resize(16 + 350 * 4, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    uint8_t padding_size;
  };
  const Case cases[] = {
      {"zero padding", kRtp, 0},
      {"extension longer than the packet", lying_extension, 4},
      {"shorter than the fixed header", Bytes{0x80, 0x60, 0x00}, 4},
      {"extension header cut off after two CSRCs",
       Bytes{0x92, 0x60, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, 4},
      {"over 1500 bytes", big_header, 255},
  };
  for (const auto& c : cases) {
    GuardedPacket packet(c.bytes);
    EXPECT_FALSE(RtpUtils::makePaddingPacket(packet.get(), c.padding_size)) << c.name;
  }
  GuardedPacket fits(big_header);
  EXPECT_TRUE(RtpUtils::makePaddingPacket(fits.get(), 84));  // exactly 1500
}

}  // namespace
}  // namespace ferux
