// OpenSSL EVP implementations of libsrtp2's AES-128 ICM cipher (RFC 3711
// section 4.1.1, AES-128 in counter mode) and HMAC-SHA1 authentication
// (section 4.2.1), registered with libsrtp2 in place of its own so that SRTP
// runs on OpenSSL's crypto. libsrtp2 keeps everything else: key derivation,
// packet formats, replay windows and policies.
//
// Each session's cipher and auth objects own one OpenSSL context each, made
// once when the session is created and reused for every packet; nothing on
// the per-packet path takes a lock or allocates. Only the OpenSSL 3.0 EVP API
// is used, which node's own copy of OpenSSL provides too.
#ifndef FERUX_SRTPOPENSSLCRYPTO_H_
#define FERUX_SRTPOPENSSLCRYPTO_H_

#include <srtp2/auth.h>
#include <srtp2/cipher.h>

namespace ferux {

class SrtpOpenSslCrypto {
 public:
  // Registers both types with libsrtp2 (which runs their self-tests and its
  // own test data against them). Call after srtp_init and before the first
  // session; sessions made earlier keep the built-in crypto. Once per
  // process: later calls return the first outcome.
  static bool install();

  // The type records, and how many cipher objects of it exist (a session
  // holds a few), for tests.
  static const srtp_cipher_type_t& cipherType();
  static const srtp_auth_type_t& authType();
  static long liveCipherObjects();
};

}  // namespace ferux

#endif  // FERUX_SRTPOPENSSLCRYPTO_H_
