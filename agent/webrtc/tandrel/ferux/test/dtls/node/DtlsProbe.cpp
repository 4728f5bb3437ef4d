// A test-only add-on: runs the DTLS engine and the SRTP channel inside node,
// where their OpenSSL calls bind to node's own copy of OpenSSL.
#include <dlfcn.h>
#include <nan.h>

#include <string>
#include <vector>

#include "../DtlsTestEndpoint.h"
#include "SrtpChannel.h"
#include "SrtpOpenSslCrypto.h"
#include "dtls/DtlsSocketContext.h"

// Declared here: this unit compiles with node's headers and includes no
// OpenSSL header; the symbol resolves to whichever copy the process binds.
extern "C" unsigned long OpenSSL_version_num(void);

namespace {

void set(v8::Local<v8::Object> o, const char* key, v8::Local<v8::Value> value) {
  Nan::Set(o, Nan::New(key).ToLocalChecked(), value);
}

// One in-memory handshake between two engines, then an SRTP round trip with
// the exported keys.
NAN_METHOD(HandshakeAndSrtp) {
  dtlstest::Endpoint client(true), server(false);
  dtlstest::exchangeFingerprints(client, server);
  client.context().start();
  const bool done = dtlstest::pump(client, server, [&] { return client.done() && server.done(); });

  bool roundTrip = false;
  if (client.completions == 1 && server.completions == 1) {
    ferux::SrtpChannel sender, receiver;
    if (sender.setRtpParams(client.clientKey, client.serverKey) &&
        receiver.setRtpParams(server.serverKey, server.clientKey)) {
      std::vector<char> packet(1500, 0x5a);
      packet[0] = static_cast<char>(0x80);
      packet[1] = 96;
      int len = 1212;
      const std::vector<char> plain(packet.begin(), packet.begin() + len);
      roundTrip = sender.protectRtp(packet.data(), &len) == 0 && len == 1222 &&
                  receiver.unprotectRtp(packet.data(), &len) == 0 && len == 1212 &&
                  std::equal(plain.begin(), plain.end(), packet.begin());
    }
  }

  v8::Local<v8::Object> result = Nan::New<v8::Object>();
  set(result, "done", Nan::New(done));
  set(result, "completions", Nan::New(client.completions + server.completions));
  set(result, "failures", Nan::New(client.failures + server.failures));
  set(result, "keysEqual", Nan::New(client.clientKey == server.clientKey && client.serverKey == server.serverKey));
  set(result, "keyLength", Nan::New(static_cast<int>(client.clientKey.size())));
  set(result, "profile", Nan::New(client.profile).ToLocalChecked());
  set(result, "fingerprint", Nan::New(client.context().getFingerprint()).ToLocalChecked());
  set(result, "srtpRoundTrip", Nan::New(roundTrip));
  set(result, "openSslBackEnd", Nan::New(ferux::SrtpOpenSslCrypto::install()));
  // The file that holds the OpenSSL code this add-on runs.
  Dl_info where{};
  dladdr(reinterpret_cast<void*>(&OpenSSL_version_num), &where);
  set(result, "openSslObject", Nan::New(where.dli_fname != nullptr ? where.dli_fname : "").ToLocalChecked());
  info.GetReturnValue().Set(result);
}

}  // namespace

NAN_MODULE_INIT(InitAll) {
  dtls::DtlsSocketContext::Init();
  Nan::SetMethod(target, "handshakeAndSrtp", HandshakeAndSrtp);
}

NODE_MODULE(addon, InitAll)
