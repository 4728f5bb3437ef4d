#include "dtls/DtlsSocket.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dtls/bf_dwrap.h"

namespace dtls {

DEFINE_LOGGER(DtlsSocket, "dtls.DtlsSocket");

namespace {

constexpr const char* kExporterLabel = "EXTRACTOR-dtls_srtp";
constexpr std::size_t kExporterLabelLength = 19;
constexpr std::size_t kKeyingMaterialLength = 2 * (SRTP_MASTER_KEY_KEY_LEN + SRTP_MASTER_KEY_SALT_LEN);
constexpr int kErrorTextSize = 1024;
constexpr std::size_t kMaxDatagramsPerFlight = 32;
constexpr std::size_t kRecordHeaderLength = 13;  // type, version, epoch, sequence, length
// Application data and alerts read after completion are discarded; a few
// reads drain one datagram's records.
constexpr int kMaxReadsAfterCompletion = 8;

// Server sockets request a certificate and accept any: the fingerprint check
// at completion authenticates the peer.
int dummy_cb(int, X509_STORE_CTX*) { return 1; }

}  // namespace

SrtpSessionKeys::SrtpSessionKeys() {
  std::memset(clientMasterKey, 0, sizeof(clientMasterKey));
  std::memset(serverMasterKey, 0, sizeof(serverMasterKey));
  std::memset(clientMasterSalt, 0, sizeof(clientMasterSalt));
  std::memset(serverMasterSalt, 0, sizeof(serverMasterSalt));
}

SrtpSessionKeys::~SrtpSessionKeys() {
  OPENSSL_cleanse(clientMasterKey, sizeof(clientMasterKey));
  OPENSSL_cleanse(serverMasterKey, sizeof(serverMasterKey));
  OPENSSL_cleanse(clientMasterSalt, sizeof(clientMasterSalt));
  OPENSSL_cleanse(serverMasterSalt, sizeof(serverMasterSalt));
}

DtlsSocket::DtlsSocket(DtlsSocketContext* socketContext, SocketType type)
    : mSocketContext(socketContext), mSocketType(type) {
  mSsl = SSL_new(mSocketContext->getSSLContext());
  FERUX_CHECK(mSsl != nullptr, "no SSL connection");
  FERUX_CHECK(SSL_set_mtu(mSsl, DTLS_MTU) > 0, "DTLS MTU refused");
  if (mSocketType == Server) {
    SSL_set_accept_state(mSsl);
    SSL_set_verify(mSsl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, dummy_cb);
  } else {
    SSL_set_connect_state(mSsl);
  }

  dwrap_bio_method = BIO_f_dwrap();
  FERUX_CHECK(dwrap_bio_method != nullptr, "no BIO method");
  mInBio = BIO_new(dwrap_bio_method);
  mOutBio = BIO_new(dwrap_bio_method);
  BIO* inMem = BIO_new(BIO_s_mem());
  BIO* outMem = BIO_new(BIO_s_mem());
  FERUX_CHECK(mInBio != nullptr && mOutBio != nullptr && inMem != nullptr && outMem != nullptr, "no BIO");
  BIO_push(mInBio, inMem);
  BIO_push(mOutBio, outMem);
  SSL_set_bio(mSsl, mInBio, mOutBio);

  // A client leaves its ClientHello in the output buffer until
  // startClient(). A server takes its first step when the ClientHello
  // arrives: until then it holds no record buffers (a transport that the
  // peer never uses costs no more).
  if (mSocketType == Client) {
    ERR_clear_error();
    SSL_do_handshake(mSsl);
    ERR_clear_error();
  }
}

DtlsSocket::~DtlsSocket() { close(); }

void DtlsSocket::startClient() {
  FERUX_CHECK(mSocketType == Client, "startClient on a server socket");
  doHandshakeIteration();
}

void DtlsSocket::doHandshakeIteration() {
  std::lock_guard<std::mutex> lock(handshakeMutex_);
  if (mSsl == nullptr) return;
  handshakeStepLocked();
}

bool DtlsSocket::handlePacketMaybe(const unsigned char* bytes, unsigned int len) {
  std::lock_guard<std::mutex> lock(handshakeMutex_);
  if (mSsl == nullptr) {
    ELOG_WARN("handlePacketMaybe called after DtlsSocket closed: %p", static_cast<void*>(this));
    return false;
  }
  if (DtlsSocketContext::demuxPacket(bytes, len) != DtlsSocketContext::dtls) return false;
  resetBuffers();
  BIO_write(mInBio, bytes, static_cast<int>(len));
  if (mHandshakeCompleted) {
    readAfterCompletionLocked();
  } else {
    handshakeStepLocked();
  }
  return true;
}

void DtlsSocket::handshakeStepLocked() {
  if (mHandshakeCompleted) return;
  // OpenSSL's error queue is per thread and shared by every connection on
  // this worker: start each step from an empty one.
  ERR_clear_error();
  int ret = SSL_do_handshake(mSsl);
  int sslError = SSL_get_error(mSsl, ret);
  char errorText[kErrorTextSize] = {0};
  unsigned long err = ERR_peek_error();
  if (err != 0) {
    ERR_error_string_n(err, errorText, sizeof(errorText));
  } else {
    std::snprintf(errorText, sizeof(errorText), "SSL error %d", sslError);
  }
  ERR_clear_error();

  switch (sslError) {
    case SSL_ERROR_NONE:
      mHandshakeCompleted = true;
      mSocketContext->handshakeCompleted();
      break;
    case SSL_ERROR_WANT_READ:
      break;
    default:
      ELOG_ERROR("SSL error %d", sslError);
      mSocketContext->handshakeFailed(errorText);
      break;
  }
  sendOutput();
}

void DtlsSocket::readAfterCompletionLocked() {
  // A peer whose copy of this side's final flight was lost repeats its own;
  // OpenSSL answers by resending ours. Nothing else is expected here.
  ERR_clear_error();
  unsigned char discard[DTLS_MTU];
  for (int i = 0; i < kMaxReadsAfterCompletion; ++i) {
    if (SSL_read(mSsl, discard, sizeof(discard)) <= 0) break;
  }
  ERR_clear_error();
  sendOutput();
}

void DtlsSocket::handleTimeout() {
  std::lock_guard<std::mutex> lock(handshakeMutex_);
  if (mSsl == nullptr) return;
  resetBuffers();
  ERR_clear_error();
  int ret = DTLSv1_handle_timeout(mSsl);
  ERR_clear_error();
  if (ret < 1) return;
  sendOutput();
}

void DtlsSocket::forceRetransmit() {
  std::lock_guard<std::mutex> lock(handshakeMutex_);
  if (mSsl == nullptr) return;
  resetBuffers();
  BIO_ctrl(mInBio, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, nullptr);
  handshakeStepLocked();
}

void DtlsSocket::resetBuffers() {
  BIO_reset(mInBio);
  BIO_reset(mOutBio);
}

void DtlsSocket::sendOutput() {
  char* data = nullptr;
  long total = BIO_get_mem_data(BIO_next(mOutBio), &data);
  if (total <= 0 || data == nullptr) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t ends[kMaxDatagramsPerFlight];
  std::size_t count = BIO_dwrap_datagram_ends(mOutBio, ends, kMaxDatagramsPerFlight);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= count; ++i) {
    std::size_t end = i < count ? ends[i] : static_cast<std::size_t>(total);
    if (end > start) sendDatagram(bytes + start, end - start);
    start = std::max(start, end);
  }
  // Sent once: the next step starts from an empty buffer.
  BIO_reset(mOutBio);
}

void DtlsSocket::sendDatagram(const unsigned char* data, std::size_t length) {
  // NOTE: OpenSSL packs a datagram by its MTU but leaves AEAD expansion out
  // of the sum, so the record after a large one can push the datagram past
  // the MTU. Such a datagram is cut between whole records.
  while (length > 0) {
    std::size_t cut = 0;
    while (cut + kRecordHeaderLength <= length) {
      const std::size_t record =
          kRecordHeaderLength + ((static_cast<std::size_t>(data[cut + 11]) << 8) | data[cut + 12]);
      if (cut > 0 && cut + record > DTLS_MTU) break;
      cut += record;
    }
    // Records that do not parse leave as they are.
    if (cut == 0 || cut > length) cut = length;
    if (cut > DTLS_MTU) {
      ELOG_WARN("message: BIO data bigger than MTU - packet could be lost, outBioLen %u, MTU %u",
                static_cast<unsigned int>(cut), DTLS_MTU);
    }
    mSocketContext->write(data, static_cast<unsigned int>(cut));
    data += cut;
    length -= cut;
  }
}

std::unique_ptr<SrtpSessionKeys> DtlsSocket::getSrtpSessionKeys() {
  FERUX_CHECK(mHandshakeCompleted && mSsl != nullptr, "keys asked before the handshake completed");
  unsigned char material[kKeyingMaterialLength];
  if (SSL_export_keying_material(mSsl, material, sizeof(material), kExporterLabel, kExporterLabelLength, nullptr, 0,
                                 0) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  auto keys = std::make_unique<SrtpSessionKeys>();
  const unsigned char* at = material;
  std::memcpy(keys->clientMasterKey, at, SRTP_MASTER_KEY_KEY_LEN);
  at += SRTP_MASTER_KEY_KEY_LEN;
  std::memcpy(keys->serverMasterKey, at, SRTP_MASTER_KEY_KEY_LEN);
  at += SRTP_MASTER_KEY_KEY_LEN;
  std::memcpy(keys->clientMasterSalt, at, SRTP_MASTER_KEY_SALT_LEN);
  at += SRTP_MASTER_KEY_SALT_LEN;
  std::memcpy(keys->serverMasterSalt, at, SRTP_MASTER_KEY_SALT_LEN);
  OPENSSL_cleanse(material, sizeof(material));
  keys->clientMasterKeyLen = keys->serverMasterKeyLen = SRTP_MASTER_KEY_KEY_LEN;
  keys->clientMasterSaltLen = keys->serverMasterSaltLen = SRTP_MASTER_KEY_SALT_LEN;
  return keys;
}

SRTP_PROTECTION_PROFILE* DtlsSocket::getSrtpProfile() {
  FERUX_CHECK(mHandshakeCompleted && mSsl != nullptr, "profile asked before the handshake completed");
  return SSL_get_selected_srtp_profile(mSsl);
}

bool DtlsSocket::getRemoteFingerprint(char* fprint) {
  if (mSsl == nullptr) return false;
  X509* peer = SSL_get1_peer_certificate(mSsl);
  if (peer == nullptr) return false;
  computeFingerprint(peer, fprint);
  X509_free(peer);
  return true;
}

bool DtlsSocket::checkFingerprint(const char* fingerprint, unsigned int len) {
  char remote[kFingerprintBufferSize];
  if (!getRemoteFingerprint(remote)) return false;
  if (std::strlen(remote) != len || std::strncmp(remote, fingerprint, len) != 0) {
    ELOG_WARN("Fingerprint mismatch, got %s expecting %s", remote, std::string(fingerprint, len).c_str());
    return false;
  }
  return true;
}

void DtlsSocket::getMyCertFingerprint(char* fingerprint) { mSocketContext->getMyCertFingerprint(fingerprint); }

void DtlsSocket::computeFingerprint(X509* cert, char* fingerprint) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  FERUX_CHECK(X509_digest(cert, EVP_sha256(), digest, &length) == 1, "certificate digest failed");
  static const char kHex[] = "0123456789ABCDEF";
  char* out = fingerprint;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) *out++ = ':';
    *out++ = kHex[digest[i] >> 4];
    *out++ = kHex[digest[i] & 0x0f];
  }
  *out = '\0';
}

void DtlsSocket::close() {
  std::lock_guard<std::mutex> lock(handshakeMutex_);
  if (mSsl == nullptr) return;
  // The close-notify this writes is never sent.
  SSL_shutdown(mSsl);
  ERR_clear_error();
  SSL_free(mSsl);  // frees both BIO chains
  mSsl = nullptr;
  mInBio = nullptr;
  mOutBio = nullptr;
  BIO_f_wrap_destroy(dwrap_bio_method);
  dwrap_bio_method = nullptr;
}

}  // namespace dtls
