// Test helper: encodes test video with GStreamer (gst-launch-1.0 in a
// child process) and returns both the payloader's RTP packets and the
// encoder's own frames, one per buffer, for byte comparison.
#ifndef PLATFORM_WEBRTC_TEST_VIDEO_GST_RTP_FIXTURE_H_
#define PLATFORM_WEBRTC_TEST_VIDEO_GST_RTP_FIXTURE_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace webrtc {
namespace test {

using Bytes = std::vector<uint8_t>;

struct GstRtpFixture {
  std::vector<Bytes> packets;  // RTP, in sending order
  std::vector<Bytes> frames;   // encoder output, one per frame
};

inline Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// `encoder`: "videotestsrc ... ! encoder [! caps]"; `payloader`: the RTP
// payloader with its properties. Empty on failure.
inline GstRtpFixture MakeGstRtpFixture(const std::string& encoder, const std::string& payloader) {
  GstRtpFixture fixture;
  char dir_template[] = "/tmp/gst-rtp-fixture-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return fixture;
  const std::string dir = dir_template;
  const std::string command = "gst-launch-1.0 -q " + encoder + " ! tee name=t ! queue ! multifilesink location=" + dir +
                              "/frame-%05d t. ! queue ! " + payloader + " ! rtpstreampay ! filesink location=" + dir +
                              "/rtp.bin";
  if (std::system(command.c_str()) == 0) {
    // rtpstreampay (RFC 4571): a 16-bit length before every packet.
    const Bytes stream = ReadFile(dir + "/rtp.bin");
    for (size_t offset = 0; offset + 2 <= stream.size();) {
      const size_t length = (stream[offset] << 8) | stream[offset + 1];
      if (stream.size() - offset - 2 < length) break;
      fixture.packets.emplace_back(stream.begin() + offset + 2, stream.begin() + offset + 2 + length);
      offset += 2 + length;
    }
    for (int i = 0;; ++i) {
      char name[32];
      std::snprintf(name, sizeof(name), "/frame-%05d", i);
      if (!std::filesystem::exists(dir + name)) break;
      fixture.frames.push_back(ReadFile(dir + name));
    }
  }
  std::filesystem::remove_all(dir);
  return fixture;
}

}  // namespace test
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_TEST_VIDEO_GST_RTP_FIXTURE_H_
