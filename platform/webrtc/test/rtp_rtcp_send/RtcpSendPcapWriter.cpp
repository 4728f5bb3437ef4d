// Runs a sending module on a simulated clock and writes, for tshark to
// decode, the sender report it sends and the PLI and FIR it is fed, one
// UDP datagram each between 127.0.0.1:5004 (sender) and 127.0.0.1:5005
// (receiver) in a pcap file. Nothing is sent on a network. Exits 1 when
// the module does not turn the PLI and the FIR naming it (and only those)
// into key-frame requests; prints the report's expected fields.
//
// Usage: RtcpSendPcapWriter <out.pcap>
#include <cstdio>
#include <vector>

#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "test/rtp_rtcp_send/send_test_util.h"

namespace {

using webrtc::test::Bytes;

constexpr uint32_t kReceiverSsrc = 0x55667788;
constexpr uint32_t kOtherSsrc = 0x99AABBCC;
constexpr int64_t kStartUs = 1767225600ll * 1000000;  // 2026-01-01 00:00 UTC.

// The pcap record of one UDP datagram over raw IPv4 (link type 101).
Bytes Record(const Bytes& payload, uint16_t from_port, uint16_t to_port) {
  Bytes ip(28 + payload.size());
  ip[0] = 0x45;  // IPv4, 20-byte header.
  webrtc::WriteBigEndian16(&ip[2], static_cast<uint16_t>(ip.size()));
  ip[6] = 0x40;  // Don't fragment.
  ip[8] = 64;    // TTL.
  ip[9] = 17;    // UDP.
  webrtc::WriteBigEndian32(&ip[12], 0x7F000001);
  webrtc::WriteBigEndian32(&ip[16], 0x7F000001);
  uint32_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum += webrtc::ReadBigEndian16(&ip[i]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  webrtc::WriteBigEndian16(&ip[10], static_cast<uint16_t>(~sum));
  webrtc::WriteBigEndian16(&ip[20], from_port);
  webrtc::WriteBigEndian16(&ip[22], to_port);
  webrtc::WriteBigEndian16(&ip[24], static_cast<uint16_t>(8 + payload.size()));
  std::copy(payload.begin(), payload.end(), ip.begin() + 28);
  // Record header, little-endian as the file header's magic says.
  Bytes record(16);
  const uint32_t fields[4] = {1767225600u, 0, static_cast<uint32_t>(ip.size()), static_cast<uint32_t>(ip.size())};
  for (int f = 0; f < 4; ++f) {
    for (int b = 0; b < 4; ++b) record[f * 4 + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
  }
  record.insert(record.end(), ip.begin(), ip.end());
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.pcap>\n", argv[0]);
    return 2;
  }
  webrtc::SimulatedClock clock(kStartUs);
  webrtc::test::SendStream stream(false, &clock);
  std::unique_ptr<webrtc::RTPSenderVideo> video = stream.MakeVideoSender();
  webrtc::RTPVideoHeader header;
  header.frame_type = webrtc::VideoFrameType::kVideoFrameKey;
  header.codec = webrtc::kVideoCodecVP8;
  const Bytes frame(2000, 0x5A);
  for (uint32_t f = 0; f < 3; ++f) {
    video->SendVideo(100, webrtc::kVideoCodecVP8, 90000 + f * 3000, 0, frame, nullptr, header, 125);
  }
  // Until the first report is due.
  while (stream.transport.rtcp().empty()) {
    clock.AdvanceTimeMilliseconds(1);
    if (stream.module->TimeUntilNextProcess() <= 0) stream.module->Process();
  }
  const Bytes report = stream.transport.rtcp()[0];
  webrtc::rtcp::CommonHeader common;
  webrtc::rtcp::SenderReport sr;
  if (!common.Parse(report.data(), report.size()) || !sr.Parse(common)) return 1;

  webrtc::rtcp::Pli pli;
  pli.SetSenderSsrc(kReceiverSsrc);
  pli.SetMediaSsrc(webrtc::test::SendStream::kSsrc);
  webrtc::rtcp::Fir fir;
  fir.SetSenderSsrc(kReceiverSsrc);
  fir.AddRequestTo(kOtherSsrc, 3);
  fir.AddRequestTo(webrtc::test::SendStream::kSsrc, 7);
  webrtc::rtcp::Pli other_pli;
  other_pli.SetSenderSsrc(kReceiverSsrc);
  other_pli.SetMediaSsrc(kOtherSsrc);
  const Bytes feedback[] = {pli.Build(), fir.Build(), other_pli.Build()};
  const int expected_requests[] = {1, 2, 2};
  for (int i = 0; i < 3; ++i) {
    stream.module->IncomingRtcpPacket(feedback[i].data(), feedback[i].size());
    if (stream.observer.count() != expected_requests[i]) {
      std::fprintf(stderr, "feedback %d: %d key-frame requests, expected %d\n", i, stream.observer.count(),
                   expected_requests[i]);
      return 1;
    }
  }

  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 2;
  const uint32_t file_header[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 101};
  for (uint32_t word : file_header) {
    // Host order (x86-64: little-endian, as the record headers); version
    // 2.4 is the 16-bit pair 2, 4.
    std::fwrite(&word, 4, 1, out);
  }
  std::vector<Bytes> records = {Record(report, 5004, 5005)};
  for (const Bytes& f : feedback) records.push_back(Record(f, 5005, 5004));
  for (const Bytes& r : records) std::fwrite(r.data(), 1, r.size(), out);
  std::fclose(out);
  std::printf("ssrc=0x%08x\nntp_msw=%u\nntp_lsw=%u\nrtp_timestamp=%u\npackets=%u\noctets=%u\n", sr.sender_ssrc(),
              sr.ntp().seconds(), sr.ntp().fractions(), sr.rtp_timestamp(), sr.sender_packet_count(),
              sr.sender_octet_count());
  return 0;
}
