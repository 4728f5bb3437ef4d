// Helpers for the RTCP tests: parse built bytes as one packet type, and
// check that shortened or over-announced copies of a packet are refused.
#ifndef TEST_RTP_RTCP_RTCP_TEST_UTIL_H_
#define TEST_RTP_RTCP_RTCP_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"

namespace webrtc {
namespace test {

// Parses `bytes` as exactly one RTCP packet of type P.
template <typename P>
bool ParseAs(const std::vector<uint8_t>& bytes, P* packet) {
  rtcp::CommonHeader header;
  return header.Parse(bytes.data(), bytes.size()) && header.packet_size() == bytes.size() && packet->Parse(header);
}

template <size_t N>
std::vector<uint8_t> Bytes(const uint8_t (&array)[N]) {
  return std::vector<uint8_t>(array, array + N);
}

// Every copy of `bytes` whose length field (and datagram) is cut to fewer
// 32-bit words is refused by P, but for the word counts in `valid_words`
// (shorter packets that are well-formed on their own), and so is every
// copy whose length field announces more than the datagram holds.
template <typename P>
void ExpectTruncationsRefused(const std::vector<uint8_t>& bytes, std::vector<size_t> valid_words = {}) {
  for (size_t words = 1; words < bytes.size() / 4; ++words) {
    SCOPED_TRACE(words);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 4 * words);
    cut[2] = static_cast<uint8_t>((words - 1) >> 8);
    cut[3] = static_cast<uint8_t>(words - 1);
    P packet;
    bool valid = std::find(valid_words.begin(), valid_words.end(), words) != valid_words.end();
    EXPECT_EQ(ParseAs(cut, &packet), valid);
    // The datagram cut, the length field left as it was.
    std::vector<uint8_t> short_datagram(bytes.begin(), bytes.begin() + 4 * words);
    rtcp::CommonHeader header;
    EXPECT_FALSE(header.Parse(short_datagram.data(), short_datagram.size()));
  }
}

}  // namespace test
}  // namespace webrtc

#endif  // TEST_RTP_RTCP_RTCP_TEST_UTIL_H_
