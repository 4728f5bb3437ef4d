/*
 * Drives one component's DTLS handshake and turns its result into SRTP keys. Init() has to run
 * before a context is constructed, because the constructor loads the shared certificate and key.
 * Received datagrams go through read() into the current socket, and the socket calls back into
 * write() with output and into handshakeCompleted() at the end. That last step checks the peer's
 * fingerprint before it exports keys, then reports to the receiver.
 */
#include "dtls/DtlsSocketContext.h"

#include <glib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

#include "dtls/DtlsSocket.h"

namespace dtls {

DEFINE_LOGGER(DtlsSocketContext, "dtls.DtlsSocketContext");

X509* DtlsSocketContext::mCert = nullptr;
EVP_PKEY* DtlsSocketContext::privkey = nullptr;
const char* const DtlsSocketContext::DefaultSrtpProfile = "SRTP_AES128_CM_SHA1_80";

namespace {

log4cxx::LoggerPtr sslLogger = detail::makeClassLogger("dtls.SSL");

constexpr const char* kCertificateIdentity = "ferux";
constexpr int kCertificateDays = 365;
constexpr int kCertificateKeyBits = 2048;
constexpr const char* kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
constexpr int kVerifyDepth = 2;

constexpr unsigned char kDtlsFirst = 20, kDtlsLast = 64;
constexpr unsigned char kRtpFirst = 128, kRtpLast = 191;
constexpr unsigned char kStunBelow = 2;

// Logging only; it does not influence the handshake. A negative exit is logged below warning level
// because a step that merely runs out of input, which is normal with memory buffers, also ends
// that way.
void SSLInfoCallback(const SSL* s, int where, int ret) {
  if (where & SSL_CB_LOOP) {
    ELOG_DEBUG2(sslLogger, "%s", SSL_state_string_long(s));
  } else if (where & SSL_CB_ALERT) {
    ELOG_DEBUG2(sslLogger, "SSL3 alert %d - %s; %s : %s", ret, (where & SSL_CB_READ) ? "read" : "write",
                SSL_alert_type_string_long(ret), SSL_alert_desc_string_long(ret));
  } else if (where & SSL_CB_EXIT) {
    if (ret == 0) {
      ELOG_WARN2(sslLogger, "failed in %s", SSL_state_string_long(s));
    } else if (ret < 0) {
      ELOG_INFO2(sslLogger, "callback for %s", SSL_state_string_long(s));
    }
  }
}

// Chains are never rejected here: the peer is authenticated by the
// fingerprint check when the handshake completes.
int SSLVerifyCallback(int ok, X509_STORE_CTX* store) {
  // A positive result passes through; the rest of the function only describes a failure for the
  // debug log.
  if (ok > 0) return ok;
  if (sslLogger->isDebugEnabled()) {
    char issuer[256] = {0};
    char subject[256] = {0};
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (cert != nullptr) {
      X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof(issuer));
      X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));
    }
    int err = X509_STORE_CTX_get_error(store);
    ELOG_DEBUG2(sslLogger, "Verify error depth: %d, issuer: %s, subject: %s, error: %d %s",
                X509_STORE_CTX_get_error_depth(store), issuer, subject, err, X509_verify_cert_error_string(err));
  }
  // Returning 1 overrides OpenSSL's verdict. With 0 the handshake would stop at a self-signed
  // certificate, before the fingerprint could be compared.
  return 1;
}

// Joins key and salt and encodes them as one text: 16 + 14 = 30 bytes give 40 characters without
// padding. The two lengths together must not exceed 30, the size of the joined buffer. The caller
// has to wipe the returned string.
std::string base64(const unsigned char* key, int keyLen, const unsigned char* salt, int saltLen) {
  unsigned char joined[SRTP_MASTER_KEY_KEY_LEN + SRTP_MASTER_KEY_SALT_LEN];
  std::memcpy(joined, key, static_cast<size_t>(keyLen));
  std::memcpy(joined + keyLen, salt, static_cast<size_t>(saltLen));
  gchar* text = g_base64_encode(joined, static_cast<gsize>(keyLen + saltLen));
  OPENSSL_cleanse(joined, sizeof(joined));
  std::string result(text);
  // Wiped before it is freed, since g_free leaves the key text in the heap.
  OPENSSL_cleanse(text, result.size());
  g_free(text);
  return result;
}

}  // namespace

void DtlsSocketContext::Init() {
  // The certificate doubles as the "already done" flag, so a repeated call keeps the fingerprint
  // that may already have been announced.
  if (mCert != nullptr) return;
  OPENSSL_init_ssl(0, nullptr);
  createCert(kCertificateIdentity, kCertificateDays, kCertificateKeyBits, mCert, privkey);
}

DtlsSocketContext::DtlsSocketContext() {
  FERUX_CHECK(mCert != nullptr && privkey != nullptr, "DtlsSocketContext::Init has not run");
  mContext = SSL_CTX_new(DTLS_method());
  FERUX_CHECK(mContext != nullptr, "no SSL context");
  // The certificate goes in before the key, so that OpenSSL can refuse a key that does not belong
  // to it.
  FERUX_CHECK(SSL_CTX_use_certificate(mContext, mCert) == 1, "certificate refused");
  FERUX_CHECK(SSL_CTX_use_PrivateKey(mContext, privkey) == 1, "private key refused");
  FERUX_CHECK(SSL_CTX_set_cipher_list(mContext, kCipherList) == 1, "cipher list refused");
  SSL_CTX_set_info_callback(mContext, SSLInfoCallback);
  // Both flags matter in the server role: they make the server request a certificate and end the
  // handshake when the client sends none. Without a certificate there is no fingerprint to
  // compare.
  SSL_CTX_set_verify(mContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, SSLVerifyCallback);
  // There is no socket whose path MTU OpenSSL could query.
  SSL_CTX_set_options(mContext, SSL_OP_NO_QUERY_MTU);
  // Returns 0 on success.
  FERUX_CHECK(SSL_CTX_set_tlsext_use_srtp(mContext, DefaultSrtpProfile) == 0, "SRTP profiles refused");
  SSL_CTX_set_verify_depth(mContext, kVerifyDepth);
  SSL_CTX_set_read_ahead(mContext, 1);
}

DtlsSocketContext::~DtlsSocketContext() {
  close();
  // Destroyed here rather than as a member, so that the socket is gone before the SSL context is
  // released.
  mSocket.reset();
  SSL_CTX_free(mContext);
}

// The new socket is built before the previous one is destroyed. A pointer returned earlier by
// createClient() or createServer() is invalid afterwards.
DtlsSocket* DtlsSocketContext::createClient() {
  mSocket.reset(new DtlsSocket(this, DtlsSocket::Client));
  return mSocket.get();
}

DtlsSocket* DtlsSocketContext::createServer() {
  mSocket.reset(new DtlsSocket(this, DtlsSocket::Server));
  return mSocket.get();
}

void DtlsSocketContext::start() {
  // Set even when no socket exists yet; in that case nothing is sent.
  started = true;
  if (mSocket) mSocket->startClient();
}

void DtlsSocketContext::read(const unsigned char* data, unsigned int len) {
  // Datagrams that arrive before a socket is created are dropped, and the socket's verdict on the
  // datagram is not passed on.
  if (mSocket) mSocket->handlePacketMaybe(data, len);
}

void DtlsSocketContext::handleTimeout() {
  if (mSocket) mSocket->handleTimeout();
}

void DtlsSocketContext::close() {
  if (mSocket) mSocket->close();
}

void DtlsSocketContext::write(const unsigned char* data, unsigned int len) {
  if (receiver != nullptr) receiver->onDtlsPacket(this, data, len);
}

// Runs inside the socket's handshake step, so a socket must exist. The checks go from identity to
// profile to keys: nothing is exported for a peer that failed the fingerprint check. Each early
// return has reported one failure to the receiver.
void DtlsSocketContext::handshakeCompleted() {
  // The peer is authenticated by the fingerprint the remote SDP announced;
  // without one nothing can be trusted.
  char fprint[kFingerprintBufferSize];
  if (!mSocket->getRemoteFingerprint(fprint)) {
    handshakeFailed("Fingerprint check failed: the peer presented no certificate");
    return;
  }
  // An empty expected fingerprint is a failure, not a reason to skip the comparison.
  if (mRemoteFingerprint.empty()) {
    handshakeFailed("Fingerprint check failed: no remote fingerprint is known");
    return;
  }
  if (!mSocket->checkFingerprint(mRemoteFingerprint.c_str(), static_cast<unsigned int>(mRemoteFingerprint.size()))) {
    handshakeFailed("Fingerprint check failed: the peer certificate does not match");
    return;
  }

  SRTP_PROTECTION_PROFILE* profile = mSocket->getSrtpProfile();
  if (profile == nullptr) {
    handshakeFailed("No SRTP profile was negotiated");
    return;
  }
  std::unique_ptr<SrtpSessionKeys> keys = mSocket->getSrtpSessionKeys();
  if (!keys) {
    handshakeFailed("Keying material export failed");
    return;
  }
  std::string clientKey =
      base64(keys->clientMasterKey, keys->clientMasterKeyLen, keys->clientMasterSalt, keys->clientMasterSaltLen);
  std::string serverKey =
      base64(keys->serverMasterKey, keys->serverMasterKeyLen, keys->serverMasterSalt, keys->serverMasterSaltLen);
  // Destroying the object wipes the binary keys before the receiver runs; only the two texts are
  // still needed.
  keys.reset();
  if (receiver != nullptr) {
    receiver->onHandshakeCompleted(this, clientKey, serverKey, profile->name);
  }
  // The receiver got its own copies by value, so wiping these does not affect it.
  OPENSSL_cleanse(&clientKey[0], clientKey.size());
  OPENSSL_cleanse(&serverKey[0], serverKey.size());
}

// Logs and reports only; the socket is neither closed nor replaced here.
void DtlsSocketContext::handshakeFailed(const char* err) {
  ELOG_WARN("DTLS Handshake Failure %s", err);
  if (receiver != nullptr) receiver->onHandshakeFailed(this, err);
}

std::string DtlsSocketContext::getFingerprint() const {
  // 32 pairs of digits and 31 colons make 95 characters, and the terminator fills the 96th.
  char fprint[kFingerprintBufferSize];
  getMyCertFingerprint(fprint);
  return fprint;
}

// Needs no socket, only Init(). The buffer must hold kFingerprintBufferSize bytes.
void DtlsSocketContext::getMyCertFingerprint(char* fingerprint) const {
  DtlsSocket::computeFingerprint(mCert, fingerprint);
}

void DtlsSocketContext::setSrtpProfiles(const char* str) {
  // This call returns 0 on success, the opposite of the cipher list call below.
  FERUX_CHECK(SSL_CTX_set_tlsext_use_srtp(mContext, str) == 0, "SRTP profiles refused");
}

void DtlsSocketContext::setCipherSuites(const char* str) {
  FERUX_CHECK(SSL_CTX_set_cipher_list(mContext, str) == 1, "cipher list refused");
}

// The ranges do not overlap, so the order of the tests does not affect the result. For example, 1
// is stun, 22 is dtls and 128 is rtp, while 70 and 200 are unknown. RTCP shares the RTP range and
// is reported as rtp.
DtlsSocketContext::PacketType DtlsSocketContext::demuxPacket(const unsigned char* data, unsigned int len) {
  if (data == nullptr || len == 0) return unknown;
  const unsigned char first = data[0];
  if (first < kStunBelow) return stun;
  if (first >= kRtpFirst && first <= kRtpLast) return rtp;
  if (first >= kDtlsFirst && first <= kDtlsLast) return dtls;
  return unknown;
}

}  // namespace dtls
