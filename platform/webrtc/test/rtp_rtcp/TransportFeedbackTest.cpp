/*
 * Checks the RTCP transport-wide feedback report in both directions. Reports are filled through
 * SetBase and then AddReceivedPacket in sequence order, built to bytes, and parsed back through
 * ParseAs, which also demands that the length field match the buffer. Fixed bytes pin down the
 * wire format, chunk tables pin down the compression, and seeded random reports check that
 * building and parsing agree. The rest covers the limits of what a report can hold and malformed
 * input that the parser must refuse.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

#include <gtest/gtest.h>

#include <random>

#include "test/rtp_rtcp/rtcp_test_util.h"

namespace webrtc {
namespace {

using rtcp::TransportFeedback;
using test::Bytes;
using test::ExpectTruncationsRefused;
using test::ParseAs;

// The extra 1000 us is less than one 64 ms unit, so the base time rounds down to 320000 us and the
// remainder moves into the first packet's delta: 1000 / 250 = 4 ticks.
constexpr int64_t kRefUs = 5 * 64000 + 1000;  // Reference time 5 (64 ms units).

// The first 20 bytes are the common fields, then come one chunk, 5 bytes of deltas and 1 of
// padding: 28 bytes, or 7 words, hence length 6. In 0xD280 the top bits 11 mean a vector of 2-bit
// symbols, here 01 00 10 10 and three unused zeros.
constexpr uint8_t kFeedback[] = {
    0xAF, 0xCD, 0x00, 0x06,  // V=2 P=1 FMT=15 | PT=205 | length 6
    0x00, 0x00, 0x00, 0x01,  // sender SSRC
    0x00, 0x00, 0x00, 0x02,  // media SSRC
    0x00, 0x0A, 0x00, 0x04,  // base sequence 10 | status count 4
    0x00, 0x00, 0x05, 0x07,  // reference time 5 | feedback count 7
    0xD2, 0x80, 0x04, 0x01,  // 2-bit vector: small, lost, large, large | 4 | ...
    0x90, 0xFF, 0xFF, 0x01,  // ... 400 (2 bytes) | -1 (2 bytes) | padding 1
};

// Lost packets have no entry here; they show only as gaps between the sequence numbers.
std::vector<std::pair<uint16_t, int16_t>> Received(const TransportFeedback& fb) {
  std::vector<std::pair<uint16_t, int16_t>> out;
  for (const auto& p : fb.GetReceivedPackets()) {
    out.emplace_back(p.sequence_number(), p.delta_ticks());
  }
  return out;
}

TEST(TransportFeedbackTest, BuildsAndParsesStatusesAndDeltas) {
  TransportFeedback fb;
  fb.SetSenderSsrc(1);
  fb.SetMediaSsrc(2);
  fb.SetBase(10, kRefUs);
  fb.SetFeedbackSequenceNumber(7);
  const int64_t t10 = 5 * 64000 + 1000;  // 4 ticks after the reference time.
  ASSERT_TRUE(fb.AddReceivedPacket(10, t10));
  ASSERT_TRUE(fb.AddReceivedPacket(12, t10 + 100000));  // 11 lost.
  // Arrives 250 us before its predecessor, a delta of -1 tick. One-byte deltas are unsigned, so
  // even this small step back takes the two-byte form.
  ASSERT_TRUE(fb.AddReceivedPacket(13, t10 + 100000 - 250));
  EXPECT_EQ(fb.Build(), Bytes(kFeedback));

  TransportFeedback parsed;
  ASSERT_TRUE(ParseAs(Bytes(kFeedback), &parsed));
  EXPECT_EQ(parsed.sender_ssrc(), 1u);
  EXPECT_EQ(parsed.media_ssrc(), 2u);
  EXPECT_EQ(parsed.GetBaseSequence(), 10);
  EXPECT_EQ(parsed.GetPacketStatusCount(), 4u);
  EXPECT_EQ(parsed.GetBaseTimeUs(), 5 * 64000);
  EXPECT_EQ(parsed.GetFeedbackSequenceNumber(), 7);
  using P = std::pair<uint16_t, int16_t>;
  EXPECT_EQ(Received(parsed), (std::vector<P>{{10, 4}, {12, 400}, {13, -1}}));
  EXPECT_EQ(parsed.GetReceivedPackets()[2].delta_us(), -250);
  // A parsed report writes the same bytes again.
  EXPECT_EQ(parsed.Build(), Bytes(kFeedback));
  ExpectTruncationsRefused<TransportFeedback>(Bytes(kFeedback));
}

TEST(TransportFeedbackTest, ChoosesCompactChunks) {
  struct Case {
    const char* name;
    std::vector<int> gaps;  // Lost numbers before each received packet.
    std::vector<int64_t> deltas_us;
    std::vector<uint16_t> chunks;
  };
  // 1000 us is 4 ticks, which fits the one-byte delta; 70000 us and 90000 us below are 280 and 360
  // ticks, over 255, and need two bytes.
  const std::vector<int64_t> kSmall100(100, 1000);
  std::vector<int> no_gaps100(100, 0);
  // A run chunk is a 2-bit symbol and a 13-bit length: 0x2064 is symbol 1 (small) times 100,
  // 0x4007 symbol 2 (large) times 7. With 1000 lost, the first vector takes the received packet
  // and 13 lost ones, so the run that follows holds 987, or 0x03DB.
  const Case kCases[] = {
      {"100 received: one run", no_gaps100, kSmall100, {0x2064}},
      {"7 large: one run", std::vector<int>(7, 0), std::vector<int64_t>(7, 70000), {0x4007}},
      {"alternating lost and received: one-bit vector",
       {0, 1, 1, 1, 1, 1, 1},
       std::vector<int64_t>(7, 500),
       {0xAAAA}},  // 14 symbols: 1 0 1 0 ... 0 1 ... first is received.
      // The first 14 statuses fill a vector before the run shows.
      {"1000 lost between two", {0, 1000}, {500, 500}, {0xA000, 0x03DB, 0x2001}},
      {"large after six small: two-bit vector",
       std::vector<int>(7, 0),
       {500, 500, 500, 500, 500, 500, 90000},
       {0xD556}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TransportFeedback fb;
    fb.SetBase(0, 0);
    uint16_t seq = 0;
    int64_t t = 0;
    for (size_t i = 0; i < c.gaps.size(); ++i) {
      seq = static_cast<uint16_t>(seq + c.gaps[i]);
      t += c.deltas_us[i];
      ASSERT_TRUE(fb.AddReceivedPacket(seq++, t));
    }
    std::vector<uint8_t> bytes = fb.Build();
    // Guards the indexing below; the size may be larger because the deltas and padding follow the
    // chunks.
    ASSERT_GE(bytes.size(), 20 + 2 * c.chunks.size());
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(bytes[20 + 2 * i] << 8 | bytes[21 + 2 * i], c.chunks[i]) << i;
    }
    TransportFeedback parsed;
    ASSERT_TRUE(ParseAs(bytes, &parsed));
    EXPECT_EQ(Received(parsed), Received(fb));
  }
}

TEST(TransportFeedbackTest, RandomReportsRoundTrip) {
  std::mt19937 random(1234);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    TransportFeedback fb;
    const uint16_t base = static_cast<uint16_t>(random());
    // 2^40 us is about 17.2 million units of 64 ms, more than the 24-bit reference time can hold,
    // so rounds can also cover a wrapped or negative base time.
    const int64_t ref_us = std::uniform_int_distribution<int64_t>(0, int64_t{1} << 40)(random);
    fb.SetBase(base, ref_us);
    uint16_t seq = base;
    int64_t t = ref_us;
    const int packets = 1 + random() % 300;
    for (int i = 0; i < packets; ++i) {
      seq = static_cast<uint16_t>(seq + (random() % 4 == 0 ? random() % 20 : 0));
      // Mostly small deltas, some large, some backwards.
      int kind = random() % 10;
      // 64000 us is 256 ticks, just too much for a one-byte delta, so the three ranges exercise
      // small, large and negative deltas.
      t += kind < 7 ? random() % 64000 : kind < 9 ? random() % 2000000 : -static_cast<int64_t>(random() % 5000);
      // A refused packet only ends the report early. The checks below compare with what fb holds,
      // not with the number of packets drawn, so they still apply.
      if (!fb.AddReceivedPacket(seq++, t)) break;
    }
    std::vector<uint8_t> bytes = fb.Build();
    ASSERT_FALSE(bytes.empty());
    TransportFeedback parsed;
    ASSERT_TRUE(ParseAs(bytes, &parsed));
    EXPECT_EQ(parsed.GetBaseSequence(), base);
    EXPECT_EQ(parsed.GetPacketStatusCount(), fb.GetPacketStatusCount());
    // Compared with fb rather than ref_us, which is neither rounded to 64 ms nor wrapped to 24
    // bits.
    EXPECT_EQ(parsed.GetBaseTimeUs(), fb.GetBaseTimeUs());
    EXPECT_EQ(Received(parsed), Received(fb));
  }
}

TEST(TransportFeedbackTest, RefusesWhatItCannotReport) {
  TransportFeedback fb;
  fb.SetBase(65534, 0);
  EXPECT_FALSE(fb.AddReceivedPacket(65533, 0));  // Before the base.
  ASSERT_TRUE(fb.AddReceivedPacket(65535, 1000));
  ASSERT_TRUE(fb.AddReceivedPacket(1, 2000));             // Across the wrap; 0 lost.
  EXPECT_FALSE(fb.AddReceivedPacket(1, 3000));            // Repeated.
  EXPECT_FALSE(fb.AddReceivedPacket(0, 3000));            // Older.
  // 8192000 us is 32768 ticks, one more than int16_t holds; the next line is -32769, one too few.
  EXPECT_FALSE(fb.AddReceivedPacket(2, 2000 + 8192000));  // Delta > 16 bits.
  EXPECT_FALSE(fb.AddReceivedPacket(2, 2000 - 8192250));
  // Exactly 32767 ticks after packet 1, so the refused calls must have left the last time and
  // number untouched.
  EXPECT_TRUE(fb.AddReceivedPacket(2, 2000 + 8191750));
  // Counts 65534 to 2 across the wrap, with 65534 and 0 as lost.
  EXPECT_EQ(fb.GetPacketStatusCount(), 5u);
  // A report covers at most 65535 numbers.
  fb.SetBase(0, 0);
  // Goes up in two steps because 0xFFFE seen straight from 0 would look like 2 back. Numbers 0 to
  // 0xFFFE make 65535 statuses, the most the 16-bit count can hold.
  ASSERT_TRUE(fb.AddReceivedPacket(0x7FFE, 0));
  ASSERT_TRUE(fb.AddReceivedPacket(0xFFFE, 0));
  EXPECT_FALSE(fb.AddReceivedPacket(0xFFFF, 0));
  EXPECT_TRUE(TransportFeedback().Build().empty());  // Nothing to report.

  // The reference time wraps at 24 bits and is read back signed.
  fb.SetBase(0, ((int64_t{1} << 23) + 1) * 64000);
  // The delta is 0 only if it is measured against the wrapped reference in a wrap-aware way; a
  // plain difference would be 2^24 units and be refused.
  ASSERT_TRUE(fb.AddReceivedPacket(0, ((int64_t{1} << 23) + 1) * 64000));
  TransportFeedback parsed;
  ASSERT_TRUE(ParseAs(fb.Build(), &parsed));
  // 2^23 + 1 read as a signed 24-bit value is 2^23 + 1 - 2^24 = -(2^23 - 1).
  EXPECT_EQ(parsed.GetBaseTimeUs(), -((int64_t{1} << 23) - 1) * 64000);
  EXPECT_EQ(parsed.GetBaseTimeUs(), fb.GetBaseTimeUs());
}

TEST(TransportFeedbackTest, RefusesMalformedReports) {
  // Each tail breaks one rule. For example 0x2004 announces four small deltas but two bytes
  // follow, 0x4002 announces two large ones, 4 bytes, with two there, and 0x6001 and 0xF000 both
  // use symbol 3.
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;  // After the 20 bytes of common fields.
    uint16_t status_count;
  } const kCases[] = {
      {"no statuses", {0x20, 0x01, 0x04, 0x00}, 0},
      {"chunks end early", {0x20, 0x02, 0x04, 0x04}, 3},  // Needs a 2nd chunk.
      {"deltas end early", {0x20, 0x04, 0x01, 0x02}, 4},
      {"large delta cut", {0x40, 0x02, 0x01, 0x00}, 2},  // One of two there.
      {"reserved symbol in a run", {0x60, 0x01, 0x00, 0x00}, 1},
      {"reserved symbol in a vector", {0xF0, 0x00, 0x00, 0x00}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(kFeedback, kFeedback + 20);
    // With the padding bit left set, the last tail byte would be read as a padding count and could
    // cause a refusal for another reason.
    bytes[0] = 0x8F;  // No padding.
    // Must match the real size, here 24 / 4 - 1 = 5, or ParseAs would fail on the header before
    // the report itself is looked at.
    bytes[3] = static_cast<uint8_t>((20 + c.tail.size()) / 4 - 1);
    bytes[14] = static_cast<uint8_t>(c.status_count >> 8);
    bytes[15] = static_cast<uint8_t>(c.status_count);
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    TransportFeedback parsed;
    EXPECT_FALSE(ParseAs(bytes, &parsed));
  }
}

}  // namespace
}  // namespace webrtc
