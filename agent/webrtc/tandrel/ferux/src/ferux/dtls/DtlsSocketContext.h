// The DTLS engine of DTLS-SRTP (RFC 5764, RFC 6347) for one transport
// component: an OpenSSL DTLS context wholly in memory (no socket), its one
// connection (DtlsSocket), and the process-wide self-signed certificate that
// every connection presents.
//
// Thread: no thread of its own; every call comes from the owning
// transport's worker. The receiver is called back on that thread, from within
// read(), start() and handleTimeout().
#ifndef FERUX_DTLS_DTLSSOCKETCONTEXT_H_
#define FERUX_DTLS_DTLSSOCKETCONTEXT_H_

#include <memory>
#include <string>

#include "dtls/OpenSslTypes.h"
#include "logger.h"

namespace dtls {

constexpr int SRTP_MASTER_KEY_KEY_LEN = 16;
constexpr int SRTP_MASTER_KEY_SALT_LEN = 14;
// The DTLS MTU of every connection: no datagram the engine emits is larger.
constexpr unsigned int DTLS_MTU = 1472;
// A fingerprint text is 32 "%02X" pairs joined by ':' (95 characters).
constexpr int kFingerprintTextLength = 95;
constexpr int kFingerprintBufferSize = 96;

class DtlsSocket;
class DtlsSocketContext;

// Implemented by the transport. Not owned by the engine.
class DtlsReceiver {
 public:
  // One datagram to send on the component of `ctx`; valid only during the call.
  virtual void onDtlsPacket(DtlsSocketContext* ctx, const unsigned char* data, unsigned int len) = 0;
  // Base64 texts of key||salt (40 characters each) and the profile name.
  virtual void onHandshakeCompleted(DtlsSocketContext* ctx, std::string clientKey, std::string serverKey,
                                    std::string srtp_profile) = 0;
  virtual void onHandshakeFailed(DtlsSocketContext* ctx, const std::string& error) = 0;

 protected:
  ~DtlsReceiver() = default;
};

class DtlsSocketContext {
  DECLARE_LOGGER();

 public:
  enum PacketType { rtp = 0, dtls = 1, stun = 2, unknown = 3 };

  // Process certificate and key: created once by Init(), before any context,
  // then only read; they live until the process ends.
  static X509* mCert;
  static EVP_PKEY* privkey;
  static const char* const DefaultSrtpProfile;  // "SRTP_AES128_CM_SHA1_80"

  // Creates the process certificate and key; does nothing when they exist.
  static void Init();

  DtlsSocketContext();
  virtual ~DtlsSocketContext();

  DtlsSocketContext(const DtlsSocketContext&) = delete;
  DtlsSocketContext& operator=(const DtlsSocketContext&) = delete;

  // The context's one socket in the given role; owned by the context.
  DtlsSocket* createClient();
  DtlsSocket* createServer();

  void setDtlsReceiver(DtlsReceiver* recv) { receiver = recv; }
  // The SHA-256 fingerprint text the peer certificate must have.
  void setRemoteFingerprint(const std::string& fingerprint) { mRemoteFingerprint = fingerprint; }

  // Sends a client socket's first flight. Only client contexts are started.
  void start();
  // One received datagram (anything but DTLS is ignored).
  void read(const unsigned char* data, unsigned int len);
  // A timer tick: OpenSSL resends the last flight when its timer expired.
  void handleTimeout();
  void close();

  // Called by the socket.
  void write(const unsigned char* data, unsigned int len);
  void handshakeCompleted();
  void handshakeFailed(const char* err);

  // The process certificate's fingerprint text.
  std::string getFingerprint() const;
  void getMyCertFingerprint(char* fingerprint) const;

  SSL_CTX* getSSLContext() { return mContext; }
  DtlsSocket* getSocket() { return mSocket.get(); }

  // Replace the offered SRTP profiles or ciphers (a refusal is fatal).
  void setSrtpProfiles(const char* str);
  void setCipherSuites(const char* str);

  // By the first byte (RFC 7983 ranges; a zero length is `unknown`).
  static PacketType demuxPacket(const unsigned char* data, unsigned int len);

  bool started = false;

 private:
  // owned
  std::unique_ptr<DtlsSocket> mSocket;
  SSL_CTX* mContext = nullptr;
  // not owned
  DtlsReceiver* receiver = nullptr;
  // state
  std::string mRemoteFingerprint;
};

// Builds a self-signed certificate for "sip:" + pAor and an RSA key of
// keyLen bits, valid for expireDays from now; returns the signing result
// (positive on success). A failure of any step is fatal.
int createCert(const std::string& pAor, int expireDays, int keyLen, X509*& outCert, EVP_PKEY*& outKey);

}  // namespace dtls

#endif  // FERUX_DTLS_DTLSSOCKETCONTEXT_H_
