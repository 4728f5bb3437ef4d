// Test helpers for the depacketizer tests: byte concatenation and one
// Parse call that also checks earlier bytes of the frame stay untouched.
#ifndef PLATFORM_WEBRTC_TEST_VIDEO_CODING_DEPACKETIZER_TEST_UTIL_H_
#define PLATFORM_WEBRTC_TEST_VIDEO_CODING_DEPACKETIZER_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "modules/video_coding/video_rtp_depacketizer.h"

namespace webrtc {
namespace test {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct Parsed {
  bool ok;
  DepacketizedPayload info;
  Bytes bitstream;  // what this packet appended
};

inline Parsed Depacketize(VideoRtpDepacketizer& depacketizer, const Bytes& payload) {
  Parsed parsed;
  parsed.bitstream = {0xAA};  // an earlier byte of the frame
  parsed.ok = depacketizer.Parse(payload, &parsed.info, &parsed.bitstream);
  EXPECT_EQ(parsed.bitstream.at(0), 0xAA);
  parsed.bitstream.erase(parsed.bitstream.begin());
  return parsed;
}

}  // namespace test
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_TEST_VIDEO_CODING_DEPACKETIZER_TEST_UTIL_H_
