// One DTLS connection of a DtlsSocketContext: an OpenSSL SSL object whose
// read and write BIOs are "dtls_wrapper" filters over memory buffers, so a
// received datagram is written into memory and every outgoing datagram is
// handed to the context straight from memory.
//
// Thread: the owning transport's worker; handshakeMutex_ serialises the
// steps. The context's receiver is called with it held and must not call
// back into this socket.
#ifndef FERUX_DTLS_DTLSSOCKET_H_
#define FERUX_DTLS_DTLSSOCKET_H_

#include <cstddef>
#include <memory>
#include <mutex>

#include "dtls/DtlsSocketContext.h"
#include "dtls/OpenSslTypes.h"
#include "logger.h"

namespace dtls {

// Keying material of one completed handshake (RFC 5764 section 4.2 order).
// Wiped when destroyed.
struct SrtpSessionKeys {
  unsigned char clientMasterKey[SRTP_MASTER_KEY_KEY_LEN];
  int clientMasterKeyLen = 0;
  unsigned char serverMasterKey[SRTP_MASTER_KEY_KEY_LEN];
  int serverMasterKeyLen = 0;
  unsigned char clientMasterSalt[SRTP_MASTER_KEY_SALT_LEN];
  int clientMasterSaltLen = 0;
  unsigned char serverMasterSalt[SRTP_MASTER_KEY_SALT_LEN];
  int serverMasterSaltLen = 0;

  SrtpSessionKeys();
  ~SrtpSessionKeys();
  SrtpSessionKeys(const SrtpSessionKeys&) = delete;
  SrtpSessionKeys& operator=(const SrtpSessionKeys&) = delete;
};

class DtlsSocket {
  DECLARE_LOGGER();

 public:
  enum SocketType { Client = 0, Server = 1 };

  // Prepares the connection; a client's first flight waits in memory until
  // startClient().
  DtlsSocket(DtlsSocketContext* socketContext, SocketType type);
  ~DtlsSocket();

  DtlsSocket(const DtlsSocket&) = delete;
  DtlsSocket& operator=(const DtlsSocket&) = delete;

  // Sends the client's first flight. Fatal on a server socket.
  void startClient();
  // True when the datagram was DTLS and was processed. Before completion it
  // drives the handshake; afterwards OpenSSL still reads it, so a peer that
  // missed this side's final flight and repeats its own gets it again.
  bool handlePacketMaybe(const unsigned char* bytes, unsigned int len);
  void doHandshakeIteration();
  // Lets OpenSSL resend the last flight when its DTLS timer expired.
  void handleTimeout();
  // Resends the last flight now.
  void forceRetransmit();

  // Exported keying material; null when the export fails. Only after
  // completion (earlier is fatal).
  std::unique_ptr<SrtpSessionKeys> getSrtpSessionKeys();
  // The negotiated profile, null when none. Only after completion.
  SRTP_PROTECTION_PROFILE* getSrtpProfile();

  // False when the peer presented no certificate.
  bool getRemoteFingerprint(char* fprint);
  // True only for a peer certificate whose fingerprint text is exactly the
  // `len` characters given.
  bool checkFingerprint(const char* fingerprint, unsigned int len);
  void getMyCertFingerprint(char* fingerprint);
  static void computeFingerprint(X509* cert, char* fingerprint);

  // Frees the connection; nothing is sent. A second call does nothing.
  void close();

  SocketType getSocketType() const { return mSocketType; }
  bool isHandshakeCompleted() const { return mHandshakeCompleted; }

 private:
  void handshakeStepLocked();
  void readAfterCompletionLocked();
  void resetBuffers();
  // Hands every datagram waiting in the output buffer to the context.
  void sendOutput();
  // One datagram of the output buffer, cut between records where it is
  // larger than DTLS_MTU.
  void sendDatagram(const unsigned char* data, std::size_t length);

  // not owned: the context owns this socket
  DtlsSocketContext* const mSocketContext;
  // owned
  BIO_METHOD* dwrap_bio_method = nullptr;
  SSL* mSsl = nullptr;
  BIO* mInBio = nullptr;   // owned by mSsl once attached
  BIO* mOutBio = nullptr;  // owned by mSsl once attached
  // state
  const SocketType mSocketType;
  bool mHandshakeCompleted = false;
  std::mutex handshakeMutex_;
};

}  // namespace dtls

#endif  // FERUX_DTLS_DTLSSOCKET_H_
