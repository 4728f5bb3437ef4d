// Test helper: RTCP datagrams into a capture file (loopback UDP, raw IPv4
// frames) and tshark's verbose dissection of it, frame by frame, for
// checking what this engine sends against an independent dissector.
#ifndef PLATFORM_WEBRTC_TEST_RTP_RTCP_RTCP_PCAP_H_
#define PLATFORM_WEBRTC_TEST_RTP_RTCP_RTCP_PCAP_H_

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace webrtc {
namespace test {

constexpr uint16_t kRtcpPort = 5005;

inline void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

inline void PutLe32(std::ofstream& out, uint32_t v) {
  const char bytes[] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                        static_cast<char>(v >> 24)};
  out.write(bytes, 4);
}

// One datagram from 127.0.0.1:5004 to 127.0.0.1:5005 in a raw-IPv4 frame.
inline std::vector<uint8_t> UdpFrame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame = {0x45, 0x00};
  Put16(&frame, static_cast<uint16_t>(20 + 8 + payload.size()));
  const uint8_t kRest[] = {0, 0, 0x40, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
  frame.insert(frame.end(), kRest, kRest + sizeof(kRest));
  uint32_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum += (frame[i] << 8) | frame[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  frame[10] = static_cast<uint8_t>(~sum >> 8);
  frame[11] = static_cast<uint8_t>(~sum);
  Put16(&frame, kRtcpPort - 1);
  Put16(&frame, kRtcpPort);
  Put16(&frame, static_cast<uint16_t>(8 + payload.size()));
  Put16(&frame, 0);  // No UDP checksum.
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

inline void WritePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& datagrams) {
  std::ofstream out(path, std::ios::binary);
  PutLe32(out, 0xA1B2C3D4);  // Magic, microsecond times.
  PutLe32(out, 0x00040002);  // Version 2.4.
  PutLe32(out, 0);           // Time zone.
  PutLe32(out, 0);           // Accuracy.
  PutLe32(out, 65535);       // Snap length.
  PutLe32(out, 101);         // Link type: raw IP.
  uint32_t second = 1;
  for (const std::vector<uint8_t>& datagram : datagrams) {
    std::vector<uint8_t> frame = UdpFrame(datagram);
    PutLe32(out, second++);
    PutLe32(out, 0);
    PutLe32(out, static_cast<uint32_t>(frame.size()));
    PutLe32(out, static_cast<uint32_t>(frame.size()));
    out.write(reinterpret_cast<const char*>(frame.data()), frame.size());
  }
}

// tshark's verbose dissection of each frame, in order.
inline std::vector<std::string> Dissect(const std::string& path) {
  std::string command = "tshark -n -r " + path + " -V -d udp.port==" + std::to_string(kRtcpPort) + ",rtcp 2>&1";
  std::vector<std::string> frames;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return frames;
  char line[4096];
  while (fgets(line, sizeof(line), pipe)) {
    if (std::string(line).rfind("Frame ", 0) == 0) frames.emplace_back();
    if (!frames.empty()) frames.back() += line;
  }
  pclose(pipe);
  return frames;
}

}  // namespace test
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_TEST_RTP_RTCP_RTCP_PCAP_H_
