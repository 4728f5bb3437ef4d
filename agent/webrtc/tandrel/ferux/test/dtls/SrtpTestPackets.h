// Packets and keys shared by the SRTP tests.
#ifndef FERUX_TEST_DTLS_SRTPTESTPACKETS_H_
#define FERUX_TEST_DTLS_SRTPTESTPACKETS_H_

#include <glib.h>
#include <srtp2/srtp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace srtptest {

// 30 bytes of master key (16) and salt (14), as the key text the channel takes.
inline std::string keyText(uint8_t seed) {
  uint8_t raw[30];
  for (int i = 0; i < 30; ++i) raw[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  gchar* text = g_base64_encode(raw, sizeof(raw));
  std::string result(text);
  g_free(text);
  return result;
}

inline std::vector<uint8_t> keyBytes(const std::string& text) {
  gsize length = 0;
  guchar* raw = g_base64_decode(text.c_str(), &length);
  std::vector<uint8_t> bytes(raw, raw + length);
  g_free(raw);
  return bytes;
}

// A libsrtp2 session with the channel's policy (AES-CM-128, HMAC-SHA1-80,
// window 1024, repeated transmission allowed); null when creation fails.
inline srtp_t rawSession(const std::string& key, bool sending) {
  std::vector<uint8_t> bytes = keyBytes(key);
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  srtp_crypto_policy_set_rtp_default(&policy.rtp);
  srtp_crypto_policy_set_rtp_default(&policy.rtcp);
  policy.ssrc.type = sending ? ssrc_any_outbound : ssrc_any_inbound;
  policy.key = bytes.data();
  policy.window_size = 1024;
  policy.allow_repeat_tx = 1;
  srtp_t session = nullptr;
  if (srtp_create(&session, &policy) != srtp_err_status_ok) return nullptr;
  return session;
}

// An RTP packet: version 2, `csrcs` CSRCs, an optional one-byte-header
// extension block of `extensionWords` words, then `payload` bytes.
inline std::vector<uint8_t> rtpPacket(uint16_t seq, uint32_t ssrc, int payload, int csrcs = 0, int extensionWords = 0) {
  std::vector<uint8_t> p;
  p.push_back(static_cast<uint8_t>(0x80 | (extensionWords > 0 ? 0x10 : 0) | csrcs));
  p.push_back(96);
  p.push_back(static_cast<uint8_t>(seq >> 8));
  p.push_back(static_cast<uint8_t>(seq));
  for (uint32_t ts : {uint32_t(seq) * 3000u, ssrc}) {
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(ts >> shift));
  }
  for (int c = 0; c < csrcs; ++c) {
    for (int b = 0; b < 4; ++b) p.push_back(static_cast<uint8_t>(0x10 + c));
  }
  if (extensionWords > 0) {
    p.insert(p.end(), {0xbe, 0xde, 0x00, static_cast<uint8_t>(extensionWords)});
    for (int i = 0; i < extensionWords * 4; ++i) p.push_back(static_cast<uint8_t>(i == 0 ? 0x10 : i));
  }
  for (int i = 0; i < payload; ++i) p.push_back(static_cast<uint8_t>(i * 13 + seq));
  return p;
}

// An RTCP receiver report of one block, padded with `extra` bytes of an APP
// packet when asked (a compound packet).
inline std::vector<uint8_t> rtcpPacket(uint32_t ssrc, int extraWords = 0) {
  std::vector<uint8_t> p = {0x81, 201, 0x00, 0x07};
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(ssrc >> shift));
  for (int i = 0; i < 24; ++i) p.push_back(static_cast<uint8_t>(i));
  if (extraWords > 0) {
    p.insert(p.end(), {0x80, 204, static_cast<uint8_t>(extraWords >> 8), static_cast<uint8_t>(extraWords)});
    for (int i = 0; i < extraWords * 4; ++i) p.push_back(static_cast<uint8_t>(i * 5));
  }
  return p;
}

}  // namespace srtptest

#endif  // FERUX_TEST_DTLS_SRTPTESTPACKETS_H_
