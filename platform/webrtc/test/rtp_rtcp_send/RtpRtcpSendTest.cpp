// The RTP/RTCP module of a sending stream, driven by a simulated clock:
// numbering and header extensions, the packet history and bounded
// retransmission, round-trip time, key-frame requests, sender reports, and
// malformed RTCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "modules/rtp_rtcp/include/ntp_time.h"
#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"
#include "modules/rtp_rtcp/source/rtp_sender_audio.h"
#include "rtc_base/random.h"
#include "test/rtp_rtcp_send/send_test_util.h"

namespace webrtc {
namespace {

using test::Bytes;
using test::SendStream;

// An SSRC the module under test does not send with; feedback naming it as the media source must
// have no effect.
constexpr uint32_t kOtherSsrc = 0x99AABBCC;
constexpr uint32_t kReceiverSsrc = 0x55667788;
constexpr int kMidId = 1;
constexpr int kTransportSeqId = 3;
constexpr int kVp8PayloadType = 100;

// The codec field and the VP8 alternative of video_type_header are set together, so the
// codec-specific part matches the codec it is sent with.
RTPVideoHeader Vp8Header(bool key) {
  RTPVideoHeader header;
  header.frame_type = key ? VideoFrameType::kVideoFrameKey : VideoFrameType::kVideoFrameDelta;
  header.codec = kVideoCodecVP8;
  header.video_type_header = RTPVideoHeaderVP8();
  return header;
}

// The payload bytes depend on both position and timestamp, so packets of different frames differ
// and a resend of the wrong one shows up in a byte comparison. The timestamp is passed twice, as
// the RTP timestamp and as the capture time after it.
bool SendVp8(RTPSenderVideo* video, uint32_t timestamp, size_t size, bool key = false) {
  Bytes payload(size);
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 7 + timestamp);
  return video->SendVideo(kVp8PayloadType, kVideoCodecVP8, timestamp, timestamp, payload, nullptr, Vp8Header(key), 125);
}

Bytes NackFor(uint32_t media_ssrc, std::vector<uint16_t> ids) {
  rtcp::Nack nack;
  nack.SetSenderSsrc(kReceiverSsrc);
  nack.SetMediaSsrc(media_ssrc);
  nack.SetPacketIds(ids);
  return nack.Build();
}

// last_sr is the middle 32 bits of the NTP time in the sender report being answered, 0 if none was
// received. The delay counts 1/65536 s, so 30 ms is passed as 30 * 65536 / 1000 = 1966.
Bytes ReceiverReportFor(uint32_t media_ssrc, uint32_t last_sr, uint32_t delay_since_last_sr) {
  rtcp::ReportBlock block;
  block.SetMediaSsrc(media_ssrc);
  block.SetLastSr(last_sr);
  block.SetDelayLastSr(delay_since_last_sr);
  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(kReceiverSsrc);
  rr.AddReportBlock(block);
  return rr.Build();
}

void Feed(RtpRtcp* module, const Bytes& rtcp) { module->IncomingRtcpPacket(rtcp.data(), rtcp.size()); }

// The sequence number sits in bytes 2 and 3 of the fixed RTP header, so no parsing or extension
// map is needed, but the packet must hold at least 4 bytes.
uint16_t SeqOf(const Bytes& packet) { return ReadBigEndian16(&packet[2]); }

// Each test gets a fresh video stream with the MID and transport-wide number extensions in use.
// map_ repeats the ids registered with the module so that the tests can read back what it wrote.
class RtpRtcpSendTest : public ::testing::Test {
 protected:
  // The ids given to the module and to map_ must agree, or the sent extensions could not be found
  // when parsing. The checks are EXPECT because gtest's ASSERT macros return from the function,
  // which a constructor does not allow.
  RtpRtcpSendTest() {
    EXPECT_TRUE(stream_.module->RegisterRtpHeaderExtension(RtpExtension::kMidUri, kMidId));
    EXPECT_TRUE(stream_.module->RegisterRtpHeaderExtension(RtpExtension::kTransportSequenceNumberUri, kTransportSeqId));
    stream_.module->SetMid("video0");
    video_ = stream_.MakeVideoSender();
    map_.Register<RtpMid>(kMidId);
    map_.Register<TransportSequenceNumber>(kTransportSeqId);
  }

  // A parse failure is recorded but the packet is still returned, since ASSERT cannot be used in a
  // function that returns a value; later failures in the same test may just follow from it.
  RtpPacket Parsed(const Bytes& bytes) {
    RtpPacket packet(&map_);
    EXPECT_TRUE(packet.Parse(bytes.data(), bytes.size()));
    return packet;
  }
  // Gives 0 with a recorded failure when the extension is missing.
  uint16_t TransportSeqOf(const Bytes& bytes) {
    uint16_t value = 0;
    EXPECT_TRUE(Parsed(bytes).GetExtension<TransportSequenceNumber>(&value));
    return value;
  }

  // Declared before video_, which is made from it, so that video_ is destroyed first.
  SendStream stream_;
  std::unique_ptr<RTPSenderVideo> video_;
  RtpHeaderExtensionMap map_;
};

TEST_F(RtpRtcpSendTest, StampsEveryPacketWithStreamNumbersAndExtensions) {
  ASSERT_TRUE(SendVp8(video_.get(), 9000, 3000, true));
  ASSERT_TRUE(SendVp8(video_.get(), 12000, 500));
  ASSERT_TRUE(SendVp8(video_.get(), 15000, 2500));
  const std::vector<Bytes> sent = stream_.transport.rtp();
  // Payloads of 3000, 500 and 2500 bytes take 3, 1 and 3 packets; the expected timestamps and
  // markers below follow this split, with the marker on the last packet of each frame.
  ASSERT_EQ(sent.size(), 3u + 1u + 3u);
  const std::vector<int64_t> ids = stream_.transport.packet_ids();
  const uint16_t first_seq = SeqOf(sent[0]);
  const uint16_t first_tw = TransportSeqOf(sent[0]);
  const uint32_t expected_ts[] = {9000, 9000, 9000, 12000, 15000, 15000, 15000};
  const bool expected_marker[] = {false, false, true, true, false, false, true};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    RtpPacket packet = Parsed(sent[i]);
    // The limit covers the whole packet, so headers and both extensions must have been taken off
    // the room for payload.
    EXPECT_LE(sent[i].size(), RTPSender::kDefaultMaxPacketSize);
    EXPECT_EQ(packet.Ssrc(), SendStream::kSsrc);
    // The start is random, so the sum has to wrap at 16 bits: from 65533, the packet at i = 4
    // carries 1.
    EXPECT_EQ(packet.SequenceNumber(), static_cast<uint16_t>(first_seq + i));
    EXPECT_EQ(packet.Timestamp(), expected_ts[i]);
    EXPECT_EQ(packet.Marker(), expected_marker[i]);
    EXPECT_EQ(packet.PayloadType(), kVp8PayloadType);
    std::string mid;
    ASSERT_TRUE(packet.GetExtension<RtpMid>(&mid));
    EXPECT_EQ(mid, "video0");
    uint16_t tw = 0;
    ASSERT_TRUE(packet.GetExtension<TransportSequenceNumber>(&tw));
    EXPECT_EQ(tw, static_cast<uint16_t>(first_tw + i));
    // The id handed to the transport beside the packet must be the number written inside it, or
    // feedback about that number could not be matched to the packet.
    EXPECT_EQ(ids[i], tw);
  }
}

TEST(RtpRtcpSendExtensions, MidOfAnyLengthAndIdGoesWithTheTransportNumber) {
  // The one-byte form holds ids 1 to 14 and values up to 16 bytes; other
  // MIDs take the two-byte form, and the transport-wide number follows.
  struct Case {
    size_t mid_length;
    int mid_id;
    // The cases sit on the edges of the one-byte form: 16 bytes with id 14 still fit, 17 or 31
    // bytes are too long, and id 15 or 20 is too high. One element that does not fit moves the
    // whole block to the two-byte form, even if the other would fit.
    int tw_id;
  } cases[] = {{1, 1, 2}, {16, 14, 2}, {17, 1, 2}, {31, 3, 4}, {5, 1, 15}, {5, 20, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mid_length << " " << c.mid_id << " " << c.tw_id);
    // A new stream for each case, so that ids registered by an earlier case cannot clash with
    // these.
    SendStream stream(true);
    ASSERT_TRUE(stream.module->RegisterRtpHeaderExtension(RtpExtension::kMidUri, c.mid_id));
    ASSERT_TRUE(stream.module->RegisterRtpHeaderExtension(RtpExtension::kTransportSequenceNumberUri, c.tw_id));
    const std::string mid(c.mid_length, 'm');
    stream.module->SetMid(mid);
    RTPSenderAudio audio(&stream.clock, stream.module->RtpSender());
    const uint8_t frame[50] = {9};
    ASSERT_TRUE(audio.SendAudio(AudioFrameType::kAudioFrameSpeech, 111, 0, frame, sizeof(frame)));
    RtpHeaderExtensionMap map;
    map.Register<RtpMid>(c.mid_id);
    map.Register<TransportSequenceNumber>(c.tw_id);
    RtpPacket packet(&map);
    const Bytes bytes = stream.transport.rtp()[0];
    ASSERT_TRUE(packet.Parse(bytes.data(), bytes.size()));
    std::string read_mid;
    ASSERT_TRUE(packet.GetExtension<RtpMid>(&read_mid));
    EXPECT_EQ(read_mid, mid);
    uint16_t tw = 0;
    EXPECT_TRUE(packet.GetExtension<TransportSequenceNumber>(&tw));
    // If the length or padding of the extension block were wrong, its bytes would be counted as
    // payload or eat into it.
    EXPECT_EQ(packet.payload_size(), sizeof(frame));
  }
}

TEST(RtpRtcpSendNumbering, SequenceNumbersStartRandomAndWrap) {
  SendStream a(true);
  SendStream b(true);
  RTPSenderAudio audio_a(&a.clock, a.module->RtpSender());
  RTPSenderAudio audio_b(&b.clock, b.module->RtpSender());
  const uint8_t frame[20] = {1, 2, 3};
  ASSERT_TRUE(audio_b.SendAudio(AudioFrameType::kAudioFrameSpeech, 111, 0, frame, sizeof(frame)));
  // 65537 packets pass 65535 -> 0 whatever the start.
  a.module->SetStorePacketsStatus(false, 0);
  uint16_t previous = 0;
  bool wrapped = false;
  // One packet more than there are sequence numbers. If the stream starts at 0 itself, that first
  // packet is not counted as a wrap, and 0 comes round again just at i = 65536.
  for (int i = 0; i < 65537; ++i) {
    ASSERT_TRUE(audio_a.SendAudio(AudioFrameType::kAudioFrameSpeech, 111, i * 960u, frame, sizeof(frame)));
    const Bytes last = a.transport.rtp().back();
    if (i > 0) {
      ASSERT_EQ(SeqOf(last), static_cast<uint16_t>(previous + 1));
      wrapped |= SeqOf(last) == 0;
    }
    previous = SeqOf(last);
    // Keeps the log at no more than 1000 packets. The packet under test was copied into last, so
    // clearing does not touch it.
    if (i % 1000 == 0) a.transport.Clear();
  }
  EXPECT_TRUE(wrapped);
  // Two streams started apart from each other.
  EXPECT_NE(SeqOf(b.transport.rtp()[0]), SeqOf(a.transport.rtp()[0]));
}

TEST_F(RtpRtcpSendTest, NackResendsStoredBytesWithOnlyANewTransportNumber) {
  for (uint32_t f = 0; f < 4; ++f) ASSERT_TRUE(SendVp8(video_.get(), f * 3000, 2000));
  const std::vector<Bytes> originals = stream_.transport.rtp();
  // Four frames of 2000 bytes, two packets each.
  ASSERT_EQ(originals.size(), 8u);
  const uint16_t last_tw = TransportSeqOf(originals.back());
  stream_.transport.Clear();

  const uint16_t first = SeqOf(originals[0]);
  Feed(stream_.module.get(),
       NackFor(SendStream::kSsrc, {static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 5),
                                   static_cast<uint16_t>(first + 40)}));
  // The number asked for is one that was sent and is stored, so only the foreign media SSRC can be
  // the reason it is not resent.
  Feed(stream_.module.get(), NackFor(kOtherSsrc, {static_cast<uint16_t>(first + 2)}));
  const std::vector<Bytes> resent = stream_.transport.rtp();
  // Of the three numbers asked for, first + 40 was never sent and is passed over without spoiling
  // the rest of the NACK.
  ASSERT_EQ(resent.size(), 2u);
  // Indexes into originals; they equal the offsets from first because the packets are numbered
  // without gaps.
  const size_t which[] = {1, 5};
  for (size_t i = 0; i < resent.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& original = originals[which[i]];
    ASSERT_EQ(resent[i].size(), original.size());
    // Each resend draws the next transport-wide number, in the order the NACK listed the packets.
    EXPECT_EQ(TransportSeqOf(resent[i]), static_cast<uint16_t>(last_tw + 1 + i));
    // Every byte but the transport-wide number's two is the original's.
    size_t differing = 0;
    for (size_t k = 0; k < original.size(); ++k) differing += resent[i][k] != original[k];
    // At most two and not exactly two, because the high byte often stays the same: 0x0105 and
    // 0x0107 differ in one byte.
    EXPECT_LE(differing, 2u);
    RtpPacket pa = Parsed(resent[i]);
    EXPECT_EQ(pa.SequenceNumber(), SeqOf(original));
    EXPECT_EQ(pa.Ssrc(), SendStream::kSsrc);
  }
  // The next new packet goes on after the resends.
  ASSERT_TRUE(SendVp8(video_.get(), 99000, 100));
  // The two resends took last_tw + 1 and + 2. The media sequence number checked next moves on by
  // just one, since resends keep their old numbers.
  EXPECT_EQ(TransportSeqOf(stream_.transport.rtp().back()), static_cast<uint16_t>(last_tw + 3));
  EXPECT_EQ(SeqOf(stream_.transport.rtp().back()), static_cast<uint16_t>(SeqOf(originals.back()) + 1));
}

TEST_F(RtpRtcpSendTest, HistoryHoldsTheLast600Packets) {
  // One packet per frame, so 700 packets go out and the oldest 100 must have been dropped from the
  // history.
  for (int i = 0; i < 700; ++i) {
    ASSERT_TRUE(SendVp8(video_.get(), i * 3000u, 100));
    stream_.clock.AdvanceTimeMilliseconds(5);  // Keeps the media rate up.
  }
  const uint16_t newest = SeqOf(stream_.transport.rtp().back());
  stream_.transport.Clear();
  struct Case {
    // Distance from the newest packet, which has age 0; age 599 is therefore the 600th newest and
    // the last one still held.
    uint16_t age;
    bool resent;
  } cases[] = {{0, true}, {599, true}, {600, false}, {699, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    stream_.transport.Clear();
    Feed(stream_.module.get(), NackFor(SendStream::kSsrc, {static_cast<uint16_t>(newest - c.age)}));
    EXPECT_EQ(stream_.transport.rtp_count(), c.resent ? 1u : 0u);
  }
}

TEST_F(RtpRtcpSendTest, EachPacketIsResentAtMostOncePerRoundTrip) {
  for (uint32_t f = 0; f < 5; ++f) ASSERT_TRUE(SendVp8(video_.get(), f * 3000, 1000));
  // Each 1000-byte frame is one packet, so this is the middle one of five.
  const uint16_t seq = SeqOf(stream_.transport.rtp()[2]);
  // (clock step before the NACK, resent?) without RTT: 10 ms apart at least.
  struct Step {
    int64_t advance_ms;
    bool resent;
  };
  // Moves the clock before each NACK and clears the transport after that, so the count covers the
  // answer to this NACK alone. The steps are relative: each advance starts from the step before.
  auto run = [&](const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      stream_.clock.AdvanceTimeMilliseconds(steps[i].advance_ms);
      stream_.transport.Clear();
      // The same number twice in one NACK counts once.
      Feed(stream_.module.get(), NackFor(SendStream::kSsrc, {seq, seq}));
      EXPECT_EQ(stream_.transport.rtp_count(), steps[i].resent ? 1u : 0u);
    }
  };
  // The NACKs arrive at 0, 5, 9, 10 and 20 ms. The one at 10 ms is answered although two were
  // refused in between, so a refused NACK must not restart the wait.
  run({{0, true}, {5, false}, {4, false}, {1, true}, {10, true}});

  // With a measured RTT of 100 ms: once per 100 ms.
  stream_.clock.AdvanceTimeMilliseconds(2000);
  // Two seconds are longer than the longest interval between video reports, so a sender report is
  // due here.
  stream_.module->Process();
  const std::vector<Bytes> rtcp = stream_.transport.rtcp();
  ASSERT_FALSE(rtcp.empty());
  // The NTP time starts at byte 8, after the 4-byte header and the SSRC; skipping its two highest
  // bytes leaves the 32 bits a receiver echoes.
  const uint32_t lsr = ReadBigEndian32(&rtcp.back()[10]);  // Middle of NTP.
  stream_.clock.AdvanceTimeMilliseconds(130);
  // 130 ms have passed since the report and the receiver says it held it for 30 of them, which
  // leaves a round trip of 100 ms.
  Feed(stream_.module.get(), ReceiverReportFor(SendStream::kSsrc, lsr, 30 * 65536 / 1000));
  EXPECT_NEAR(stream_.module->ExpectedRetransmissionTimeMs(), 100, 1);
  // The media rate over the last second is gone after the wait: send some.
  for (uint32_t f = 0; f < 5; ++f) ASSERT_TRUE(SendVp8(video_.get(), f * 3000, 1000));
  // The NACKs arrive at 0, 50, 99 and 100 ms. The first is answered at once because the last
  // resend lies more than two seconds back.
  run({{0, true}, {50, false}, {49, false}, {1, true}});
}

TEST_F(RtpRtcpSendTest, NackFloodGivesBoundedResendTraffic) {
  // 30 frames a second of 3000 bytes for three seconds; a receiver NACKs
  // every stored packet every millisecond.
  size_t media_bytes = 0;
  // Pairs of send time and bytes, oldest first, so entries that leave the window are dropped from
  // the front.
  std::deque<std::pair<int64_t, size_t>> media_window, resend_window;
  size_t resend_total = 0;
  int64_t start = stream_.clock.TimeInMilliseconds();
  uint32_t timestamp = 0;
  std::vector<uint16_t> all;
  for (int ms = 0; ms < 3000; ++ms) {
    const int64_t now = start + ms;
    if (ms % 33 == 0) {
      const size_t before = stream_.transport.rtp_count();
      ASSERT_TRUE(SendVp8(video_.get(), timestamp += 3000, 3000));
      const std::vector<Bytes> sent = stream_.transport.rtp();
      for (size_t i = before; i < sent.size(); ++i) {
        // Whole packets are counted, headers included, as they are for the resends, so the two
        // sums can be compared.
        media_bytes += sent[i].size();
        media_window.push_back({now, sent[i].size()});
        all.push_back(SeqOf(sent[i]));
      }
      // The new media must be gone from the transport before the NACK is fed, or it would be added
      // to the resent bytes below.
      stream_.transport.Clear();
    }
    if (all.size() > 600) all.erase(all.begin(), all.end() - 600);
    Feed(stream_.module.get(), NackFor(SendStream::kSsrc, all));
    size_t resent_now = 0;
    for (const Bytes& p : stream_.transport.rtp()) resent_now += p.size();
    stream_.transport.Clear();
    resend_total += resent_now;
    if (resent_now) resend_window.push_back({now, resent_now});
    // Each resend is booked against the second before it; seen from any
    // later second, what was resent in it stays within twice the media of
    // the two seconds that end with it.
    while (!media_window.empty() && media_window.front().first <= now - 2000) media_window.pop_front();
    while (!resend_window.empty() && resend_window.front().first <= now - 1000) resend_window.pop_front();
    size_t m = 0, r = 0;
    for (auto& e : media_window) m += e.second;
    for (auto& e : resend_window) r += e.second;
    ASSERT_LE(r, 2 * m) << "at " << ms << " ms";
    stream_.clock.AdvanceTimeMilliseconds(1);
  }
  EXPECT_GT(resend_total, media_bytes);  // The budget is used, not refused.
  EXPECT_LE(resend_total, 2 * media_bytes + 3000);
}

TEST_F(RtpRtcpSendTest, RoundTripTimeFromReportBlocksAboutUs) {
  // The value in use until a report block gives a first measurement.
  EXPECT_EQ(stream_.module->ExpectedRetransmissionTimeMs(), 125);
  ASSERT_TRUE(SendVp8(video_.get(), 0, 100));
  stream_.clock.AdvanceTimeMilliseconds(2000);
  stream_.module->Process();
  ASSERT_EQ(stream_.transport.rtcp().size(), 1u);
  const uint32_t lsr = ReadBigEndian32(&stream_.transport.rtcp()[0][10]);
  stream_.clock.AdvanceTimeMilliseconds(250);
  const uint32_t dlsr = 200 * 65536 / 1000;  // Held 200 ms by the receiver.
  // Blocks about another SSRC, or without an SR of ours, change nothing.
  Feed(stream_.module.get(), ReceiverReportFor(kOtherSsrc, lsr, dlsr));
  // A last SR of 0 means that the receiver has had no report; worked out as a real time it would
  // give a meaningless round trip.
  Feed(stream_.module.get(), ReceiverReportFor(SendStream::kSsrc, 0, 0));
  EXPECT_EQ(stream_.module->ExpectedRetransmissionTimeMs(), 125);
  Feed(stream_.module.get(), ReceiverReportFor(SendStream::kSsrc, lsr, dlsr));
  // 250 ms passed and 200 were held, leaving 50. The tolerance of 1 ms takes up the rounding to
  // 1/65536 s units.
  EXPECT_NEAR(stream_.module->ExpectedRetransmissionTimeMs(), 50, 1);
  // A sender report's blocks count as well.
  rtcp::SenderReport sr;
  sr.SetSenderSsrc(kReceiverSsrc);
  rtcp::ReportBlock block;
  block.SetMediaSsrc(SendStream::kSsrc);
  block.SetLastSr(lsr);
  block.SetDelayLastSr(240 * 65536 / 1000);
  sr.AddReportBlock(block);
  Feed(stream_.module.get(), sr.Build());
  // The same report with 240 ms held gives 250 - 240 = 10. The new value replaces the 50 at once
  // and is not averaged with it.
  EXPECT_NEAR(stream_.module->ExpectedRetransmissionTimeMs(), 10, 1);
}

TEST_F(RtpRtcpSendTest, KeyFrameRequestsForOurSsrcReachTheObserver) {
  auto pli = [](uint32_t media_ssrc) {
    rtcp::Pli p;
    p.SetSenderSsrc(kReceiverSsrc);
    p.SetMediaSsrc(media_ssrc);
    return p.Build();
  };
  auto fir = [](std::vector<uint32_t> ssrcs) {
    rtcp::Fir f;
    f.SetSenderSsrc(kReceiverSsrc);
    // Every FIR entry has its own command number, here counted from 0 in each datagram: our SSRC
    // gets 1 when named second and 0 when named alone.
    uint8_t seq = 0;
    for (uint32_t s : ssrcs) f.AddRequestTo(s, seq++);
    return f.Build();
  };
  // Each RTCP packet carries its own length, so plain concatenation gives a valid compound
  // datagram.
  auto compound = [](const Bytes& a, const Bytes& b) {
    Bytes c = a;
    c.insert(c.end(), b.begin(), b.end());
    return c;
  };
  const Bytes rr = ReceiverReportFor(kOtherSsrc, 0, 0);
  struct Case {
    const char* name;
    Bytes rtcp;
    // Requests expected from the whole datagram: a PLI and a FIR that arrive together count once.
    // The clock stands still between cases, so requests in separate datagrams must each get
    // through.
    int requests;
  } cases[] = {
      {"pli", pli(SendStream::kSsrc), 1},
      {"pli for another ssrc", pli(kOtherSsrc), 0},
      {"fir naming us second", fir({kOtherSsrc, SendStream::kSsrc}), 1},
      {"fir for another ssrc", fir({kOtherSsrc}), 0},
      {"rr then pli", compound(rr, pli(SendStream::kSsrc)), 1},
      {"pli and fir in one datagram", compound(pli(SendStream::kSsrc), fir({SendStream::kSsrc})), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The observer's count runs on over all cases, so each case checks the difference.
    const int before = stream_.observer.count();
    Feed(stream_.module.get(), c.rtcp);
    EXPECT_EQ(stream_.observer.count() - before, c.requests);
  }
}

TEST_F(RtpRtcpSendTest, MalformedRtcpIsDroppedWithoutEffect) {
  for (uint32_t f = 0; f < 3; ++f) ASSERT_TRUE(SendVp8(video_.get(), f * 3000, 2000));
  const uint16_t seq = SeqOf(stream_.transport.rtp()[0]);
  stream_.transport.Clear();
  rtcp::Pli pli;
  pli.SetSenderSsrc(kReceiverSsrc);
  pli.SetMediaSsrc(SendStream::kSsrc);
  Bytes good = ReceiverReportFor(SendStream::kSsrc, 0, 0);
  Bytes nack = NackFor(SendStream::kSsrc, {seq});
  Bytes pli_bytes = pli.Build();
  good.insert(good.end(), nack.begin(), nack.end());
  good.insert(good.end(), pli_bytes.begin(), pli_bytes.end());

  // Every shortened datagram, and every over-announced length field of each
  // packet, is dropped whole.
  std::vector<Bytes> bad;
  // The good datagram is 60 bytes long: a report of 32, a NACK of 16 and a PLI of 12. No shortened
  // copy holds the complete PLI.
  for (size_t n = 1; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + n);
  // The offsets at which the three packets start; adding a field or a NACK item to the datagram
  // above would move them.
  for (size_t at : {size_t{0}, size_t{32}, size_t{48}}) {
    Bytes over = good;
    // The length counts 32-bit words, so one more claims 4 bytes too many. For the first two
    // packets the next header is then read from the sender SSRC, whose first byte 0x55 shows
    // version 1; for the last, the packet runs past the end.
    over[at + 3] = static_cast<uint8_t>(over[at + 3] + 1);
    bad.push_back(over);
  }
  // An RTP header, and version 1.
  bad.push_back(Bytes{0x80, 100, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  Bytes version1 = good;
  version1[0] = static_cast<uint8_t>((version1[0] & 0x3F) | 0x40);
  bad.push_back(version1);
  for (const Bytes& b : bad) {
    SCOPED_TRACE(b.size());
    stream_.module->IncomingRtcpPacket(b.data(), b.size());
  }
  // Cut datagrams that end exactly after a whole packet are sound prefixes:
  // the RR alone (no action) and RR + NACK (one resend).
  EXPECT_EQ(stream_.observer.count(), 0);
  // The 48-byte copy holds the report and the NACK whole, which allows one resend.
  EXPECT_LE(stream_.transport.rtp_count(), 1u);

  // Seeded garbage: no crash, no overread (ASan runs this too).
  Random random(17);
  for (int i = 0; i < 20000; ++i) {
    Bytes noise = good;
    // Rand includes its upper bound, so this gives 1 to 5 overwritten bytes, and the resize below
    // gives any length from 0 to the full 60.
    const int flips = 1 + random.Rand(4);
    for (int k = 0; k < flips; ++k)
      noise[random.Rand(static_cast<uint32_t>(noise.size() - 1))] = random.Rand<uint8_t>();
    noise.resize(random.Rand(static_cast<uint32_t>(noise.size())));
    stream_.module->IncomingRtcpPacket(noise.data(), noise.size());
  }
  // An empty datagram without a buffer must be taken without reading it.
  stream_.module->IncomingRtcpPacket(nullptr, 0);

  // The module still works.
  stream_.clock.AdvanceTimeMilliseconds(100);
  stream_.transport.Clear();
  // Some of the noise may have left the PLI intact and raised the count, so the final check is
  // made against the value at this point.
  const int before = stream_.observer.count();
  stream_.module->IncomingRtcpPacket(good.data(), good.size());
  EXPECT_EQ(stream_.transport.rtp_count(), 1u);
  EXPECT_EQ(stream_.observer.count(), before + 1);
}

// One kind of media with the bounds expected for the time between its reports.
struct ReportCase {
  const char* name;
  bool audio;
  int64_t min_interval_ms;
  int64_t max_interval_ms;
  // RTP ticks per second; at 90000 a report's RTP time must move on by 90 for each millisecond.
  int clock_rate;
};

class SenderReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SenderReportTest, ReportsWhileSendingAtARandomisedInterval) {
  const ReportCase& c = GetParam();
  SendStream stream(c.audio);
  RtpRtcp* module = stream.module.get();
  std::unique_ptr<RTPSenderVideo> video = stream.MakeVideoSender();
  RTPSenderAudio audio(&stream.clock, module->RtpSender());
  // Without the rate of payload type 111, the module could not turn elapsed time into RTP ticks
  // for the audio reports.
  module->RegisterSendPayloadFrequency(111, 48000);

  // A failing ASSERT in here leaves just the lambda; the test itself carries on.
  auto send_frame = [&](uint32_t ts) {
    if (c.audio) {
      const uint8_t frame[100] = {};
      ASSERT_TRUE(audio.SendAudio(AudioFrameType::kAudioFrameSpeech, 111, ts, frame, sizeof(frame)));
    } else {
      ASSERT_TRUE(SendVp8(video.get(), ts, 100));
    }
  };
  // Steps one millisecond at a time and calls Process only when the module says it is due, as a
  // real process thread would.
  auto run_ms = [&](int64_t ms) {
    for (int64_t t = 0; t < ms; ++t) {
      if (module->TimeUntilNextProcess() <= 0) module->Process();
      stream.clock.AdvanceTimeMilliseconds(1);
    }
  };

  // Nothing before the first packet.
  run_ms(3 * c.max_interval_ms);
  EXPECT_TRUE(stream.transport.rtcp().empty());

  send_frame(5000);
  send_frame(6000);
  // Both frames go out at this same clock time, and the second, with timestamp 6000, is the base
  // for every report's RTP time.
  const int64_t sent_at_ms = stream.clock.TimeInMilliseconds();
  std::vector<int64_t> report_times;
  size_t seen = 0;
  for (int64_t t = 0; t < 20 * c.max_interval_ms; ++t) {
    if (module->TimeUntilNextProcess() <= 0) module->Process();
    const std::vector<Bytes> rtcp = stream.transport.rtcp();
    // The transport is not cleared in this test, so a longer list means a new report, and seen
    // still holds the total for the last check.
    if (rtcp.size() > seen) {
      seen = rtcp.size();
      const int64_t now = stream.clock.TimeInMilliseconds();
      report_times.push_back(now);
      // A sender report alone (reduced size): 28 bytes, type 200.
      const Bytes& sr_bytes = rtcp.back();
      rtcp::CommonHeader header;
      ASSERT_TRUE(header.Parse(sr_bytes.data(), sr_bytes.size()));
      // The one packet fills the datagram, so nothing follows the sender report.
      ASSERT_EQ(header.packet_size(), sr_bytes.size());
      rtcp::SenderReport sr;
      ASSERT_TRUE(sr.Parse(header));
      EXPECT_EQ(sr.sender_ssrc(), SendStream::kSsrc);
      EXPECT_EQ(sr.sender_packet_count(), 2u);
      // Payload bytes without RTP headers or extensions: 100 for each audio frame, and 101 for
      // each video frame because of the one-byte VP8 payload descriptor.
      EXPECT_EQ(sr.sender_octet_count(), c.audio ? 200u : 2u * 101u);
      EXPECT_EQ(sr.ntp(), NtpTime::FromUnixMs(stream.clock.WallTimeInMicroseconds() / 1000));
      // The timestamp is carried forward from the last frame to the time of the report: 750 ms
      // later at 90000 Hz it is 6000 + 67500 = 73500.
      EXPECT_EQ(sr.rtp_timestamp(), 6000u + static_cast<uint32_t>((now - sent_at_ms) * c.clock_rate / 1000));
      EXPECT_TRUE(sr.report_blocks().empty());
    }
    stream.clock.AdvanceTimeMilliseconds(1);
  }
  // Enough gaps for the shortest and longest below to mean something.
  ASSERT_GE(report_times.size(), 10u);
  int64_t shortest = INT64_MAX, longest = 0;
  // Gaps are measured between reports, so the wait from the first packet to the first report is
  // not checked.
  for (size_t i = 1; i < report_times.size(); ++i) {
    shortest = std::min(shortest, report_times[i] - report_times[i - 1]);
    longest = std::max(longest, report_times[i] - report_times[i - 1]);
  }
  EXPECT_GE(shortest, c.min_interval_ms);
  EXPECT_LE(longest, c.max_interval_ms);
  EXPECT_LT(shortest, longest);  // Randomised.

  // Not sending, or RTCP off: no more reports.
  module->SetSendingStatus(false);
  run_ms(3 * c.max_interval_ms);
  // Sending is switched back on first, so that the second quiet stretch can be put down to the
  // RTCP mode alone.
  module->SetSendingStatus(true);
  module->SetRTCPStatus(RtcpMode::kOff);
  run_ms(3 * c.max_interval_ms);
  EXPECT_EQ(stream.transport.rtcp().size(), seen);
}

// Video expects 0.5 to 1.5 s between reports and audio 2.5 to 7.5 s, each with 1 ms spare at the
// top, the step at which the test moves its clock.
INSTANTIATE_TEST_SUITE_P(Media, SenderReportTest,
                         ::testing::Values(ReportCase{"Video", false, 500, 1501, 90000},
                                           ReportCase{"Audio", true, 2500, 7501, 48000}),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(RtpRtcpSendRefusals, NothingIsNumberedThatTheTransportRefused) {
  SendStream stream(true);
  RTPSenderAudio audio(&stream.clock, stream.module->RtpSender());
  const uint8_t frame[10] = {};
  ASSERT_TRUE(audio.SendAudio(AudioFrameType::kAudioFrameSpeech, 0, 0, frame, 10));
  const uint16_t first = SeqOf(stream.transport.rtp()[0]);
  stream.transport.set_accept(false);
  EXPECT_FALSE(audio.SendAudio(AudioFrameType::kAudioFrameSpeech, 0, 160, frame, 10));
  stream.transport.set_accept(true);
  ASSERT_TRUE(audio.SendAudio(AudioFrameType::kAudioFrameSpeech, 0, 320, frame, 10));
  // The refused packet must give its number back; otherwise the receiver would see a gap and ask
  // for a packet that never went out.
  EXPECT_EQ(SeqOf(stream.transport.rtp().back()), static_cast<uint16_t>(first + 1));
  // Media off: nothing goes out.
  stream.module->SetSendingMediaStatus(false);
  EXPECT_FALSE(audio.SendAudio(AudioFrameType::kAudioFrameSpeech, 0, 480, frame, 10));
  // The transport also logs the attempt it refused, so the count is already 3 before media is
  // switched off.
  EXPECT_EQ(stream.transport.rtp_count(), 3u);
  // With media off, announcing a frame is turned down just like sending one.
  EXPECT_FALSE(stream.module->OnSendingRtpFrame(480, -1, 0, false));
}

// A sender that forwards packets past the module announces them: the
// reports then take their RTP time from the newest of announced frames
// and packets sent, the start offset added to what was announced.
TEST(RtpRtcpAnnouncedFrames, ReportsFollowTheNewestOfAnnouncedFramesAndSentPackets) {
  SendStream stream(true);
  RtpRtcp* module = stream.module.get();
  module->RegisterSendPayloadFrequency(120, 48000);
  // The RTP time of the next report, and the ms it was sent at.
  auto next_report = [&](int64_t* at_ms) {
    // Clearing first makes entry 0 the next new report. The loop covers up to 10 s, longer than
    // the longest audio interval, and a missing report gives 0 with a recorded failure.
    stream.transport.Clear();
    for (int i = 0; i < 1000 && stream.transport.rtcp().empty(); ++i) {
      stream.clock.AdvanceTimeMilliseconds(10);
      if (module->TimeUntilNextProcess() <= 0) module->Process();
    }
    EXPECT_FALSE(stream.transport.rtcp().empty());
    *at_ms = stream.clock.TimeInMilliseconds();
    // The RTP timestamp follows the 4-byte header, the 4-byte SSRC and the 8-byte NTP time, hence
    // offset 16.
    return stream.transport.rtcp().empty() ? 0u : ReadBigEndian32(&stream.transport.rtcp()[0][16]);
  };
  int64_t at_ms = 0;
  // Nothing sent or announced: no report is due.
  for (int i = 0; i < 700; ++i) {
    stream.clock.AdvanceTimeMilliseconds(10);
    if (module->TimeUntilNextProcess() <= 0) module->Process();
  }
  EXPECT_TRUE(stream.transport.rtcp().empty());

  ASSERT_TRUE(module->OnSendingRtpFrame(96000, -1, 120, false));
  int64_t announced_ms = stream.clock.TimeInMilliseconds();
  uint32_t ts = next_report(&at_ms);
  // At 48000 Hz there are 48 ticks per millisecond: a report 1000 ms after the announcement
  // carries 96000 + 48000 plus the start offset.
  EXPECT_EQ(ts, 96000 + module->StartTimestamp() + static_cast<uint32_t>((at_ms - announced_ms) * 48));

  // A packet sent after the announcement wins.
  RTPSenderAudio audio(&stream.clock, module->RtpSender());
  const uint8_t frame[3] = {1, 2, 3};
  // Its timestamp 500 is far below the announced 96000, so the report can follow it only if the
  // newest is chosen by when it was sent and not by the larger timestamp.
  ASSERT_TRUE(audio.SendAudio(AudioFrameType::kAudioFrameSpeech, 120, 500, frame, 3));
  const int64_t sent_ms = stream.clock.TimeInMilliseconds();
  ts = next_report(&at_ms);
  // No start offset here: the sent packet's timestamp is used as it stands.
  EXPECT_EQ(ts, 500 + static_cast<uint32_t>((at_ms - sent_ms) * 48));
}

}  // namespace
}  // namespace webrtc
