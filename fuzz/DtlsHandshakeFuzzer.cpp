// fuzz-libs: ferux_dtls
// fuzz-seeds: fuzz/seeds/dtls
//
// Outside datagrams into the DTLS engine mid-handshake: a server waiting for
// a ClientHello and a started client each get the input as a sequence of
// datagrams (each a 16-bit big-endian length, then that many bytes). The
// seeds are the two directions of one handshake between two of the
// project's engines in memory: `from-client` (what a server is fed) and
// `from-server` (what a client is fed).
#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/webrtc/tandrel/ferux/src/ferux/dtls/DtlsSocket.h"
#include "agent/webrtc/tandrel/ferux/src/ferux/dtls/DtlsSocketContext.h"

namespace {

class Sink : public dtls::DtlsReceiver {
 public:
  void onDtlsPacket(dtls::DtlsSocketContext*, const unsigned char*, unsigned int) override {}
  void onHandshakeCompleted(dtls::DtlsSocketContext*, std::string, std::string, std::string) override {}
  void onHandshakeFailed(dtls::DtlsSocketContext*, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  dtls::DtlsSocketContext::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink sink;
  for (bool client : {false, true}) {
    dtls::DtlsSocketContext context;
    context.setDtlsReceiver(&sink);
    context.setRemoteFingerprint(context.getFingerprint());
    if (client) {
      context.createClient();
      context.start();
    } else {
      context.createServer();
    }
    size_t at = 0;
    while (at + 2 <= size) {
      const size_t len = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
      at += 2;
      const size_t take = len < size - at ? len : size - at;
      context.read(data + at, static_cast<unsigned int>(take));
      at += take;
    }
    context.handleTimeout();
  }
  return 0;
}
