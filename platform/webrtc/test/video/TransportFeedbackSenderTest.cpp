// test-labels: tsan tshark
// Transport-wide feedback of a receive stream end to end, read back by an
// independent dissector: packets with transport-wide sequence numbers
// (across 65535 -> 0, some dropped, some arriving out of order, a pause
// longer than one report's delta range) are fed with chosen wall-clock
// arrival stamps; tshark's reading of the feedback sent must give every
// fed packet's arrival relative to the first within 1 ms, and report
// exactly the dropped numbers lost. With transport_cc off nothing is sent.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>

#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "test/rtp_rtcp/rtcp_pcap.h"
#include "test/video/video_receive_harness.h"
#include "test/watchdog.h"

namespace webrtc {
namespace {

using test::Steady;
using test::VideoReceiveHarness;

constexpr int kExtensionId = 5;
constexpr int64_t kWallClockUs = 1767139200000000;  // 2026 in Unix time

std::vector<uint8_t> PacketWithTransportSeq(uint16_t rtp_seq, uint16_t transport_seq) {
  RtpHeaderExtensionMap extensions;
  extensions.Register<TransportSequenceNumber>(kExtensionId);
  RtpPacket packet(&extensions);
  packet.SetPayloadType(96);  // no decoder: fills its number
  packet.SetSequenceNumber(rtp_seq);
  packet.SetTimestamp(rtp_seq * 300u);
  packet.SetSsrc(test::kRemoteSsrc);
  packet.SetExtension<TransportSequenceNumber>(transport_seq);
  packet.AllocatePayload(50);
  return std::vector<uint8_t>(packet.data(), packet.data() + packet.size());
}

VideoReceiveStream::Config FeedbackConfig(VideoReceiveHarness* harness, bool transport_cc) {
  VideoReceiveStream::Config config = harness->MakeConfig();
  config.rtp.transport_cc = transport_cc;
  config.rtp.extensions.emplace_back(RtpExtension::kTransportSequenceNumberUri, kExtensionId);
  return config;
}

struct Fed {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int64_t> arrival_us;
  std::map<uint16_t, int64_t> arrival_of;  // by transport-wide number
  std::set<uint16_t> dropped;
};

// 300 numbers from 65400 on; every 23rd dropped; pairs swapped (arrival
// order differs from number order); a 9 s pause after number 200.
Fed MakeFeed() {
  Fed fed;
  std::mt19937 rng(11);
  int64_t t = kWallClockUs;
  std::vector<uint16_t> numbers;
  for (int i = 0; i < 300; ++i) numbers.push_back(static_cast<uint16_t>(65400 + i));
  for (size_t i = 5; i + 1 < numbers.size(); i += 31) std::swap(numbers[i], numbers[i + 1]);
  for (size_t i = 0; i < numbers.size(); ++i) {
    t += (numbers[i] == static_cast<uint16_t>(65400 + 200)) ? 9000000 : 200 + rng() % 3000;
    if (i % 23 == 7) {
      fed.dropped.insert(numbers[i]);
      continue;
    }
    fed.packets.push_back(PacketWithTransportSeq(static_cast<uint16_t>(1000 + i), numbers[i]));
    fed.arrival_us.push_back(t);
    fed.arrival_of[numbers[i]] = t;
  }
  return fed;
}

// What tshark reads from the feedback packets: arrival (us, from each
// report's reference time) by number, and the numbers reported lost.
struct Read {
  std::map<uint16_t, int64_t> arrival_of;
  std::set<uint16_t> lost;
  int reports = 0;
};

Read ReadWithTshark(const std::vector<std::vector<uint8_t>>& feedback) {
  Read read;
  const std::string path = std::string(TEST_BINARY_DIR) + "/transport-feedback-sent.pcap";
  test::WritePcap(path, feedback);
  const std::regex base_re("Base Sequence Number: (\\d+)");
  const std::regex count_re("Packet Status Count: (\\d+)");
  const std::regex ref_re("Reference Time: (-?\\d+)");
  const std::regex delta_re("(Small|Large|Negative) Delta: \\[seq: (\\d+)\\] (-?[0-9.]+) ms");
  for (const std::string& frame : test::Dissect(path)) {
    EXPECT_EQ(frame.find("Malformed"), std::string::npos) << frame;
    EXPECT_NE(frame.find("RTCP frame length check: OK"), std::string::npos) << frame;
    std::smatch m;
    if (!std::regex_search(frame, m, base_re)) continue;
    const uint16_t base = static_cast<uint16_t>(std::stoi(m[1]));
    EXPECT_TRUE(std::regex_search(frame, m, count_re));
    const int count = std::stoi(m[1]);
    EXPECT_TRUE(std::regex_search(frame, m, ref_re));
    int64_t t = std::stoll(m[1]) * 64000;
    ++read.reports;
    std::set<uint16_t> received;
    for (auto it = std::sregex_iterator(frame.begin(), frame.end(), delta_re); it != std::sregex_iterator(); ++it) {
      const uint16_t seq = static_cast<uint16_t>(std::stoi((*it)[2]));
      t += static_cast<int64_t>(std::llround(std::stod((*it)[3]) * 1000));
      read.arrival_of[seq] = t;
      received.insert(seq);
    }
    for (int i = 0; i < count; ++i) {
      const uint16_t seq = static_cast<uint16_t>(base + i);
      if (received.count(seq) == 0) read.lost.insert(seq);
    }
  }
  if (!getenv("KEEP_PCAP")) std::remove(path.c_str());
  return read;
}

std::vector<std::vector<uint8_t>> WaitForFeedback(VideoReceiveHarness* harness, uint16_t last_seq) {
  const Steady::time_point end = Steady::now() + std::chrono::seconds(10);
  while (Steady::now() < end) {
    {
      std::lock_guard<std::mutex> lock(harness->recording.mutex);
      for (const auto& sent : harness->recording.transport_feedback) {
        rtcp::CommonHeader header;
        rtcp::TransportFeedback feedback;
        if (header.Parse(sent.second.data(), sent.second.size()) && feedback.Parse(header) &&
            !feedback.GetReceivedPackets().empty() &&
            feedback.GetReceivedPackets().back().sequence_number() == last_seq) {
          std::vector<std::vector<uint8_t>> all;
          for (const auto& p : harness->recording.transport_feedback) all.push_back(p.second);
          return all;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(TransportFeedbackSenderTest, TsharkReadsTheFedArrivalsAndDrops) {
  if (system("tshark -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
  test::Watchdog watchdog(std::chrono::seconds(60), "transport feedback");
  VideoReceiveHarness harness(Clock::GetRealTimeClock());
  harness.CreateStream(FeedbackConfig(&harness, true));
  const Fed fed = MakeFeed();
  // In two bursts, so that the run spans more than one report interval.
  const size_t half = fed.packets.size() / 2;
  harness.DeliverAt({fed.packets.begin(), fed.packets.begin() + half},
                    {fed.arrival_us.begin(), fed.arrival_us.begin() + half});
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  harness.DeliverAt({fed.packets.begin() + half, fed.packets.end()},
                    {fed.arrival_us.begin() + half, fed.arrival_us.end()});
  // The highest number received after the wrap.
  uint16_t highest = 0;
  for (const auto& [seq, t] : fed.arrival_of) {
    if (seq < 1000) highest = std::max(highest, seq);
  }
  const std::vector<std::vector<uint8_t>> feedback = WaitForFeedback(&harness, highest);
  ASSERT_FALSE(feedback.empty());

  const Read read = ReadWithTshark(feedback);
  EXPECT_GE(read.reports, 2);
  ASSERT_EQ(read.arrival_of.size(), fed.arrival_of.size());
  const uint16_t first = 65400;
  ASSERT_EQ(fed.arrival_of.count(first), 1u);
  for (const auto& [seq, t] : fed.arrival_of) {
    SCOPED_TRACE(seq);
    ASSERT_EQ(read.arrival_of.count(seq), 1u);
    const int64_t fed_since_first = t - fed.arrival_of.at(first);
    const int64_t read_since_first = read.arrival_of.at(seq) - read.arrival_of.at(first);
    EXPECT_NEAR(read_since_first, fed_since_first, 1000);
  }
  // The dropped numbers before the last received one, and nothing else.
  std::set<uint16_t> dropped_before_last;
  for (uint16_t seq : fed.dropped) {
    if (seq >= 65400 || seq <= highest) dropped_before_last.insert(seq);
  }
  EXPECT_EQ(read.lost, dropped_before_last);

  // Every report names our SSRC as sender and the remote one as media.
  for (const std::vector<uint8_t>& bytes : feedback) {
    rtcp::CommonHeader header;
    rtcp::TransportFeedback parsed;
    ASSERT_TRUE(header.Parse(bytes.data(), bytes.size()) && parsed.Parse(header));
    EXPECT_EQ(parsed.sender_ssrc(), test::kLocalSsrc);
    EXPECT_EQ(parsed.media_ssrc(), test::kRemoteSsrc);
  }
  harness.DestroyStream();
  EXPECT_EQ(harness.recording.off_queue_calls.load(), 0);
  EXPECT_EQ(harness.recording.late_calls.load(), 0);
}

TEST(TransportFeedbackSenderTest, NoneWithoutTransportCc) {
  test::Watchdog watchdog(std::chrono::seconds(60), "no transport feedback");
  VideoReceiveHarness harness(Clock::GetRealTimeClock());
  harness.CreateStream(FeedbackConfig(&harness, false));
  const Fed fed = MakeFeed();
  harness.DeliverAt(fed.packets, fed.arrival_us);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::lock_guard<std::mutex> lock(harness.recording.mutex);
  EXPECT_TRUE(harness.recording.transport_feedback.empty());
}

}  // namespace
}  // namespace webrtc
