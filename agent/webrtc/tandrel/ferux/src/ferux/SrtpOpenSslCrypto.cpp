/*
 * Runs libsrtp2's AES counter mode and HMAC-SHA1 on OpenSSL through two tables of function
 * pointers. install() fetches the algorithms, then registers the tables, and libsrtp2 makes the
 * calls from there. A cipher object is allocated and keyed once, then gets an IV and crypts for
 * each packet; an auth object is keyed once, then goes through start, update and compute for each
 * message. The fetched algorithms are shared by all objects, while each object owns its context
 * and so must not be used by two threads at once.
 */
#include "SrtpOpenSslCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "logger.h"

namespace ferux {

namespace {

log4cxx::LoggerPtr logger = detail::makeClassLogger("SrtpChannel");

constexpr int kAesKeyLength = 16;
constexpr int kIcmKeyLength = SRTP_AES_ICM_128_KEY_LEN_WSALT;  // key and 14-byte salt
constexpr int kBlockLength = 16;
constexpr int kSha1Length = 20;

// Fetched once and shared read-only by every context (fetching takes locks).
EVP_CIPHER* aesCtr = nullptr;
EVP_MAC* hmac = nullptr;
// Relaxed order is enough, as this is only a count and guards no other data.
std::atomic<long> liveCiphers{0};

// --- AES-128 ICM --------------------------------------------------------

struct IcmState {
  EVP_CIPHER_CTX* ctx = nullptr;
  // The counter offset: the 14-byte salt and a zero block counter.
  unsigned char offset[kBlockLength] = {0};
};

// `cipher` must stay the first member: libsrtp2 holds a pointer to it, and icmDealloc casts that
// pointer back to the whole object.
struct IcmCipher {
  srtp_cipher_t cipher;
  IcmState state;
};

extern const srtp_cipher_type_t kAesIcmType;

srtp_err_status_t icmAlloc(srtp_cipher_t** c, int key_len, int) {
  if (key_len != kIcmKeyLength) return srtp_err_status_bad_param;
  auto* icm = new (std::nothrow) IcmCipher();
  if (icm == nullptr) return srtp_err_status_alloc_fail;
  icm->state.ctx = EVP_CIPHER_CTX_new();
  if (icm->state.ctx == nullptr) {
    delete icm;
    return srtp_err_status_alloc_fail;
  }
  icm->cipher.type = &kAesIcmType;
  icm->cipher.state = &icm->state;
  icm->cipher.key_len = key_len;
  icm->cipher.algorithm = SRTP_AES_ICM_128;
  *c = &icm->cipher;
  liveCiphers.fetch_add(1, std::memory_order_relaxed);
  return srtp_err_status_ok;
}

srtp_err_status_t icmDealloc(srtp_cipher_t* c) {
  auto* icm = reinterpret_cast<IcmCipher*>(c);
  EVP_CIPHER_CTX_free(icm->state.ctx);
  // The salt is session key material and delete would leave it in the heap; EVP_CIPHER_CTX_free
  // clears the key schedule itself.
  OPENSSL_cleanse(icm->state.offset, sizeof(icm->state.offset));
  delete icm;
  liveCiphers.fetch_sub(1, std::memory_order_relaxed);
  return srtp_err_status_ok;
}

srtp_err_status_t icmInit(void* state, const uint8_t* key) {
  auto* s = static_cast<IcmState*>(state);
  std::memcpy(s->offset, key + kAesKeyLength, kIcmKeyLength - kAesKeyLength);
  // The last two octets count blocks within a packet; starting at zero, they cover 65,536 blocks
  // before a carry would reach the packet index.
  s->offset[14] = s->offset[15] = 0;
  // No IV is given yet, so icmSetIv must run before the first icmCrypt.
  if (EVP_EncryptInit_ex2(s->ctx, aesCtr, key, nullptr, nullptr) != 1) return srtp_err_status_init_fail;
  return srtp_err_status_ok;
}

// The counter block is the offset XOR the 16-byte IV that libsrtp2 builds
// (SSRC and packet index, or the key-derivation label).
srtp_err_status_t icmSetIv(void* state, uint8_t* iv, srtp_cipher_direction_t) {
  auto* s = static_cast<IcmState*>(state);
  unsigned char counter[kBlockLength];
  // The packet index fills octets 8 to 13 of the IV, so index 1 flips the lowest bit of
  // offset[13]. Packets of one stream with different indices thus start from different counters
  // and do not share keystream.
  for (int i = 0; i < kBlockLength; ++i) counter[i] = static_cast<unsigned char>(s->offset[i] ^ iv[i]);
  // Null cipher and key keep those set by icmInit; only the counter changes, and keystream left
  // over from the previous packet is dropped.
  if (EVP_EncryptInit_ex2(s->ctx, nullptr, nullptr, counter, nullptr) != 1) return srtp_err_status_cipher_fail;
  return srtp_err_status_ok;
}

// Counter mode: encryption and decryption are the same keystream XOR, and
// successive calls continue the keystream.
srtp_err_status_t icmCrypt(void* state, uint8_t* buffer, unsigned int* octets) {
  auto* s = static_cast<IcmState*>(state);
  if (*octets == 0) return srtp_err_status_ok;
  // One packet stays far below the 2^16 blocks of one IV that RFC 3711 allows.
  if (*octets > static_cast<unsigned int>(kBlockLength) * 0xffffu) return srtp_err_status_terminus;
  int out = 0;
  // In-place counter mode returns as many octets as it takes, with no padding, so no final call is
  // needed. The limit above, 16 * 65535 = 1,048,560 octets, also keeps the cast to int in range.
  if (EVP_EncryptUpdate(s->ctx, buffer, &out, buffer, static_cast<int>(*octets)) != 1 ||
      out != static_cast<int>(*octets)) {
    return srtp_err_status_cipher_fail;
  }
  return srtp_err_status_ok;
}

// RFC 3711 appendix B.2 (keystream) and B.3 (key derivation: the cipher key,
// salt and auth key of the example master key and salt).
const uint8_t kB2Key[kIcmKeyLength] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7,
                                       0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c, 0xf0, 0xf1, 0xf2, 0xf3,
                                       0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd};
uint8_t kB2Iv[kBlockLength] = {0};
// Encrypting zeros gives the bare keystream, which is what the vectors list. 96 octets cover the
// longest case, 94.
const uint8_t kZeros[96] = {0};
const uint8_t kB2Keystream[32] = {0xe0, 0x3e, 0xad, 0x09, 0x35, 0xc9, 0x5e, 0x80, 0xe1, 0x66, 0xb1,
                                  0x6d, 0xd9, 0x2b, 0x4e, 0xb4, 0xd2, 0x35, 0x13, 0x16, 0x2b, 0x02,
                                  0xd0, 0xf7, 0x2a, 0x43, 0xa2, 0xfe, 0x4a, 0x5f, 0x97, 0xab};
const uint8_t kB3MasterKey[kIcmKeyLength] = {0xe1, 0xf9, 0x7a, 0x0d, 0x3e, 0x01, 0x8b, 0xe0, 0xd6, 0x4f,
                                             0xa3, 0x2c, 0x06, 0xde, 0x41, 0x39, 0x0e, 0xc6, 0x75, 0xad,
                                             0x49, 0x8a, 0xfe, 0xeb, 0xb6, 0x96, 0x0b, 0x3a, 0xab, 0xe6};
uint8_t kB3LabelCipherKey[kBlockLength] = {0};
// The label is octet 7 of a value as long as the 14-octet salt: a 1-octet label and a 6-octet
// index fill its last seven octets.
uint8_t kB3LabelAuthKey[kBlockLength] = {0, 0, 0, 0, 0, 0, 0, 0x01};
uint8_t kB3LabelSalt[kBlockLength] = {0, 0, 0, 0, 0, 0, 0, 0x02};
const uint8_t kB3CipherKey[16] = {0xc6, 0x1e, 0x7a, 0x93, 0x74, 0x4f, 0x39, 0xee,
                                  0x10, 0x73, 0x4a, 0xfe, 0x3f, 0xf7, 0xa0, 0x87};
const uint8_t kB3Salt[14] = {0x30, 0xcb, 0xbc, 0x08, 0x86, 0x3d, 0x8c, 0x85, 0xd4, 0x9d, 0xb3, 0x4a, 0x9a, 0xe1};
const uint8_t kB3AuthKey[94] = {
    0xce, 0xbe, 0x32, 0x1f, 0x6f, 0xf7, 0x71, 0x6b, 0x6f, 0xd4, 0xab, 0x49, 0xaf, 0x25, 0x6a, 0x15, 0x6d, 0x38, 0xba,
    0xa4, 0x8f, 0x0a, 0x0a, 0xcf, 0x3c, 0x34, 0xe2, 0x35, 0x9e, 0x6c, 0xdb, 0xce, 0xe0, 0x49, 0x64, 0x6c, 0x43, 0xd9,
    0x32, 0x7a, 0xd1, 0x75, 0x57, 0x8e, 0xf7, 0x22, 0x70, 0x98, 0x63, 0x71, 0xc1, 0x0c, 0x9a, 0x36, 0x9a, 0xc2, 0xf9,
    0x4a, 0x8c, 0x5f, 0xbc, 0xdd, 0xdc, 0x25, 0x6d, 0x6e, 0x91, 0x9a, 0x48, 0xb6, 0x10, 0xef, 0x17, 0xc2, 0x04, 0x1e,
    0x47, 0x40, 0x35, 0x76, 0x6b, 0x68, 0x64, 0x2c, 0x59, 0xbb, 0xfc, 0x2f, 0x34, 0xdb, 0x60, 0xdb, 0xdf, 0xb2};

// Each case points to the next, so the chain is written from its end: the last case, with a null
// link, comes first and kB2Case heads the list.
const srtp_cipher_test_case_t kB3SaltCase = {
    kIcmKeyLength, kB3MasterKey, kB3LabelSalt, 14, kZeros, 14, kB3Salt, 0, nullptr, 0, nullptr};
const srtp_cipher_test_case_t kB3AuthKeyCase = {
    kIcmKeyLength, kB3MasterKey, kB3LabelAuthKey, 94, kZeros, 94, kB3AuthKey, 0, nullptr, 0, &kB3SaltCase};
const srtp_cipher_test_case_t kB3CipherKeyCase = {
    kIcmKeyLength, kB3MasterKey, kB3LabelCipherKey, 16, kZeros, 16, kB3CipherKey, 0, nullptr, 0, &kB3AuthKeyCase};
const srtp_cipher_test_case_t kB2Case = {kIcmKeyLength, kB2Key, kB2Iv,   32, kZeros,           32,
                                         kB2Keystream,  0,      nullptr, 0,  &kB3CipherKeyCase};

// Both crypt slots hold the same function, since a second XOR undoes the first. The null slots are
// for associated data and the tag, which only AEAD ciphers have.
const srtp_cipher_type_t kAesIcmType = {icmAlloc, icmDealloc,      icmInit,
                                        nullptr,  icmCrypt,        icmCrypt,
                                        icmSetIv, nullptr,         "AES-128 counter mode (OpenSSL EVP)",
                                        &kB2Case, SRTP_AES_ICM_128};

// --- HMAC-SHA1 ----------------------------------------------------------

struct HmacState {
  EVP_MAC_CTX* ctx = nullptr;
};

// `auth` must stay first for the same reason as `cipher` in IcmCipher: hmacDealloc casts the
// pointer back.
struct HmacAuth {
  srtp_auth_t auth;
  HmacState state;
};

extern const srtp_auth_type_t kHmacType;

srtp_err_status_t hmacAlloc(srtp_auth_t** a, int key_len, int out_len) {
  if (key_len < 0 || key_len > kSha1Length || out_len < 0 || out_len > kSha1Length) {
    return srtp_err_status_bad_param;
  }
  auto* h = new (std::nothrow) HmacAuth();
  if (h == nullptr) return srtp_err_status_alloc_fail;
  h->state.ctx = EVP_MAC_CTX_new(hmac);
  if (h->state.ctx == nullptr) {
    delete h;
    return srtp_err_status_alloc_fail;
  }
  h->auth.type = &kHmacType;
  h->auth.state = &h->state;
  h->auth.out_len = out_len;
  h->auth.key_len = key_len;
  // HMAC takes no keystream prefix, so libsrtp2 generates none for it.
  h->auth.prefix_len = 0;
  *a = &h->auth;
  return srtp_err_status_ok;
}

srtp_err_status_t hmacDealloc(srtp_auth_t* a) {
  auto* h = reinterpret_cast<HmacAuth*>(a);
  EVP_MAC_CTX_free(h->state.ctx);
  delete h;
  return srtp_err_status_ok;
}

srtp_err_status_t hmacInit(void* state, const uint8_t* key, int key_len) {
  auto* s = static_cast<HmacState*>(state);
  char digest[] = "SHA1";
  // A length of 0 makes OpenSSL measure the string. The parameters are read during EVP_MAC_init,
  // so these locals need not outlive the call.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  // Keyed once per session; start() restarts with the same key.
  if (EVP_MAC_init(s->ctx, key, static_cast<size_t>(key_len), params) != 1) return srtp_err_status_auth_fail;
  return srtp_err_status_ok;
}

// NOTE: OpenSSL 3.0 restarts a keyed HMAC by copying its keyed digest state,
// which allocates the copy inside the provider (thread-local malloc, no
// lock). 3.0 has no copy into an existing digest state; a hand-made HMAC over
// reset digest contexts allocates the same way and measured no faster.
srtp_err_status_t hmacStart(void* state) {
  auto* s = static_cast<HmacState*>(state);
  return EVP_MAC_init(s->ctx, nullptr, 0, nullptr) == 1 ? srtp_err_status_ok : srtp_err_status_auth_fail;
}

srtp_err_status_t hmacUpdate(void* state, const uint8_t* buffer, int octets) {
  auto* s = static_cast<HmacState*>(state);
  if (octets < 0) return srtp_err_status_bad_param;
  return EVP_MAC_update(s->ctx, buffer, static_cast<size_t>(octets)) == 1 ? srtp_err_status_ok
                                                                          : srtp_err_status_auth_fail;
}

// Adds the last piece of a message and writes its tag. For an SRTP packet, header and payload come
// through hmacUpdate and the 4-octet rollover counter comes here. A finished context takes no more
// data until hmacStart, or a new hmacInit, so one of them must come before each message.
srtp_err_status_t hmacCompute(void* state, const uint8_t* buffer, int octets, int tag_len, uint8_t* result) {
  auto* s = static_cast<HmacState*>(state);
  if (tag_len < 0 || tag_len > kSha1Length) return srtp_err_status_bad_param;
  srtp_err_status_t status = hmacUpdate(state, buffer, octets);
  if (status != srtp_err_status_ok) return status;
  // OpenSSL needs room for the whole 20-octet MAC, so it lands here first; a tag of 10 is its
  // first ten octets.
  unsigned char full[kSha1Length];
  size_t length = 0;
  if (EVP_MAC_final(s->ctx, full, &length, sizeof(full)) != 1 || length != kSha1Length) {
    return srtp_err_status_auth_fail;
  }
  std::memcpy(result, full, static_cast<size_t>(tag_len));
  return srtp_err_status_ok;
}

// RFC 2202 test case 1.
const uint8_t kHmacKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                              0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const uint8_t kHmacData[8] = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
const uint8_t kHmacTag[20] = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                              0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};
const srtp_auth_test_case_t kHmacCase = {20, kHmacKey, 8, kHmacData, 20, kHmacTag, nullptr};

const srtp_auth_type_t kHmacType = {
    hmacAlloc,  hmacDealloc,   hmacInit, hmacCompute, hmacUpdate, hmacStart, "HMAC-SHA1 (OpenSSL EVP)",
    &kHmacCase, SRTP_HMAC_SHA1};

}  // namespace

bool SrtpOpenSslCrypto::install() {
  // call_once also makes threads that arrive during the first call wait, so each reads `installed`
  // after its final write.
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    // Must come before registration, because the self-tests run there already allocate contexts
    // from these two.
    aesCtr = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
    hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (aesCtr == nullptr || hmac == nullptr) {
      ELOG_WARN2(logger, "OpenSSL offers no AES-128-CTR or HMAC: SRTP keeps libsrtp2's own crypto");
      return;
    }
    // libsrtp2 keeps the pointers, so the tables need static storage. Each type is registered by
    // itself: if just one is accepted it stays in use, and install() returns false all the same.
    srtp_err_status_t cipherStatus = srtp_replace_cipher_type(&kAesIcmType, SRTP_AES_ICM_128);
    srtp_err_status_t authStatus = srtp_replace_auth_type(&kHmacType, SRTP_HMAC_SHA1);
    installed = cipherStatus == srtp_err_status_ok && authStatus == srtp_err_status_ok;
    if (installed) {
      ELOG_DEBUG2(logger, "SRTP crypto: OpenSSL AES-128-CTR and HMAC-SHA1");
    } else {
      ELOG_WARN2(logger, "SRTP crypto: OpenSSL back end refused (cipher %d, auth %d)", static_cast<int>(cipherStatus),
                 static_cast<int>(authStatus));
    }
  });
  return installed;
}

const srtp_cipher_type_t& SrtpOpenSslCrypto::cipherType() { return kAesIcmType; }
const srtp_auth_type_t& SrtpOpenSslCrypto::authType() { return kHmacType; }
long SrtpOpenSslCrypto::liveCipherObjects() { return liveCiphers.load(std::memory_order_relaxed); }

}  // namespace ferux
