// Writes the RTCP feedback that the builders and views make (PLI, FIR, REMB,
// generic NACK) into a pcap file, one UDP datagram each from 127.0.0.1:5004
// to 127.0.0.1:5005, for an independent decoder to read. Nothing is sent.
//
// Usage: RtcpPcapWriter <out.pcap>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "rtp/RtpUtils.h"

namespace {

using ferux::DataPacket;
using ferux::RtcpHeader;
using ferux::RtpUtils;

constexpr uint32_t kLinkTypeRawIpv4 = 101;
constexpr uint16_t kSourcePort = 5004;
constexpr uint16_t kDestinationPort = 5005;

void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value >> 16));
  put16(out, static_cast<uint16_t>(value));
}

// IPv4 and UDP headers (UDP checksum 0: none) in front of the payload.
std::vector<uint8_t> datagram(const DataPacket& packet) {
  const uint16_t udp_length = static_cast<uint16_t>(8 + packet.length);
  std::vector<uint8_t> out;
  out.push_back(0x45);  // IPv4, 20-byte header
  out.push_back(0);
  put16(out, static_cast<uint16_t>(20 + udp_length));
  put32(out, 0x00004000);  // id 0, don't fragment
  out.push_back(64);       // TTL
  out.push_back(17);       // UDP
  put16(out, 0);           // checksum, filled below
  put32(out, 0x7F000001);  // 127.0.0.1
  put32(out, 0x7F000001);
  uint32_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum += (out[i] << 8) | out[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  out[10] = static_cast<uint8_t>(~sum >> 8);
  out[11] = static_cast<uint8_t>(~sum);
  put16(out, kSourcePort);
  put16(out, kDestinationPort);
  put16(out, udp_length);
  put16(out, 0);
  out.insert(out.end(), packet.data, packet.data + packet.length);
  return out;
}

// A generic NACK built through the view: PID 1000 with the BLP bits for 1001 and 1003.
std::shared_ptr<DataPacket> nack() {
  auto packet = std::make_shared<DataPacket>();
  auto* chead = reinterpret_cast<RtcpHeader*>(packet->data);
  chead->version = 2;
  chead->setBlockCount(ferux::RTCP_NACK_FMT);
  chead->setPacketType(ferux::RTCP_RTP_FEEDBACK_PT);
  chead->setLength(3);
  chead->setSSRC(0x55667788);
  chead->setSourceSSRC(0x11223344);
  chead->setNackPid(1000);
  chead->setNackBlp(0x0005);
  packet->length = 16;
  return packet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.pcap>\n", argv[0]);
    return 2;
  }
  const std::shared_ptr<DataPacket> packets[] = {
      RtpUtils::createPLI(0x11223344, 0x55667788),
      RtpUtils::createFIR(0x11223344, 0x55667788, 7),
      RtpUtils::createREMB(0x55667788, {0x11223344, 0x99AABBCC}, 1000000),
      nack(),
  };

  std::vector<uint8_t> file;
  // Little-endian pcap global header, written byte by byte.
  const uint8_t header[] = {
      0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, kLinkTypeRawIpv4, 0, 0, 0};
  file.insert(file.end(), header, header + sizeof(header));
  uint32_t seconds = 1700000000;
  for (const auto& packet : packets) {
    const std::vector<uint8_t> frame = datagram(*packet);
    const uint32_t record[4] = {seconds++, 0, static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
    for (uint32_t word : record) {
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    file.insert(file.end(), frame.begin(), frame.end());
  }

  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return (std::fclose(out) == 0 && written) ? 0 : 1;
}
