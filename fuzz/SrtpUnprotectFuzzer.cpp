// fuzz-libs: ferux_dtls
//
// Outside datagrams through the SRTP channel's unprotect of RTP and RTCP
// (libsrtp2 on the OpenSSL back end), in a packet-record-sized buffer.
#include <log4cxx/logger.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "agent/webrtc/tandrel/ferux/src/ferux/SrtpChannel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 40-character key texts (30 bytes each).
  static ferux::SrtpChannel* channel = [] {
    auto* c = new ferux::SrtpChannel();
    c->setRtpParams("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd", "HRwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgEA");
    return c;
  }();
  char buf[1500];
  const int len = static_cast<int>(std::min(size, sizeof(buf)));
  std::memcpy(buf, data, static_cast<size_t>(len));
  int rtpLen = len;
  channel->unprotectRtp(buf, &rtpLen);
  std::memcpy(buf, data, static_cast<size_t>(len));
  int rtcpLen = len;
  channel->unprotectRtcp(buf, &rtcpLen);
  return 0;
}
