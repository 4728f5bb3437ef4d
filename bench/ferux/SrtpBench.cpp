// SRTP protect and unprotect of a 1200-byte-payload RTP packet, side by side:
//   BuiltIn      bare libsrtp2 calls on sessions made before the OpenSSL back
//                end was installed (libsrtp2's own crypto, NSS on Debian)
//   Libsrtp      bare libsrtp2 calls on sessions on the OpenSSL back end
//   SrtpChannel  the channel (OpenSSL back end), the same packet
//   BareEvp      the same AES-128-CTR and HMAC-SHA1 work as direct EVP calls
// Each at 1 and 4 threads, every thread with its own sessions: items per
// second at 4 threads over 1 thread is the scaling figure. The protect runs
// of the channel and of bare EVP also report heap allocations per packet at
// one thread (mallocs_per_packet; OpenSSL 3.0 allocates the digest state
// each time a keyed HMAC restarts and finishes; plain build only).
//
// Unprotect needs packets the replay window has not seen: each thread
// protects a batch ahead, with the timer paused.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <srtp2/srtp.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/AllocationCounter.h"
#include "SrtpChannel.h"
#include "SrtpOpenSslCrypto.h"

namespace {

constexpr int kPayload = 1200;
constexpr int kHeader = 12;
constexpr int kMaxThreads = 4;
constexpr int kBatch = 512;
constexpr int kBufferSize = kHeader + kPayload + SRTP_MAX_TRAILER_LEN;

std::string keyText(int seed) {
  unsigned char raw[30];
  for (int i = 0; i < 30; ++i) raw[i] = static_cast<unsigned char>(seed * 17 + i);
  gchar* text = g_base64_encode(raw, sizeof(raw));
  std::string result(text);
  g_free(text);
  return result;
}

srtp_t makeSession(const std::string& key, bool sending) {
  gsize length = 0;
  guchar* raw = g_base64_decode(key.c_str(), &length);
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  srtp_crypto_policy_set_rtp_default(&policy.rtp);
  srtp_crypto_policy_set_rtp_default(&policy.rtcp);
  policy.ssrc.type = sending ? ssrc_any_outbound : ssrc_any_inbound;
  policy.key = raw;
  policy.window_size = 1024;
  policy.allow_repeat_tx = 1;
  srtp_t session = nullptr;
  srtp_create(&session, &policy);
  g_free(raw);
  return session;
}

// A 1200-byte-payload RTP packet with sequence number `seq`.
int writePacket(unsigned char* buf, uint16_t seq) {
  static const std::vector<unsigned char> payload = [] {
    std::vector<unsigned char> p(kPayload);
    for (int i = 0; i < kPayload; ++i) p[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 7);
    return p;
  }();
  const unsigned char header[kHeader] = {
      0x80, 96,  static_cast<unsigned char>(seq >> 8), static_cast<unsigned char>(seq), 0, 0, 0x10, 0, 0x12, 0x34,
      0x56, 0x78};
  std::memcpy(buf, header, kHeader);
  std::memcpy(buf + kHeader, payload.data(), kPayload);
  return kHeader + kPayload;
}

struct SessionPair {
  srtp_t sender = nullptr;
  srtp_t receiver = nullptr;
  // The next sequence number: the built-in sessions outlive one run, and a
  // sender refuses an index far behind the last one.
  uint16_t seq = 0;
};

// Built-in sessions, per thread one pair for protect and one for unprotect
// (a receiver must see its sender's rollover counter from the start), made
// during static initialisation before anything installs the OpenSSL back end.
struct BuiltInPairs {
  SessionPair protect, unprotect;
};
std::array<BuiltInPairs, kMaxThreads> makeBuiltIn() {
  srtp_init();
  std::array<BuiltInPairs, kMaxThreads> pairs;
  for (auto& p : pairs) {
    for (SessionPair* pair : {&p.protect, &p.unprotect}) {
      pair->sender = makeSession(keyText(1), true);
      pair->receiver = makeSession(keyText(1), false);
    }
  }
  return pairs;
}
std::array<BuiltInPairs, kMaxThreads> builtIn = makeBuiltIn();

SessionPair openSslPair() {
  ferux::SrtpOpenSslCrypto::install();
  return SessionPair{makeSession(keyText(1), true), makeSession(keyText(1), false), 0};
}

void freePair(SessionPair p) {
  srtp_dealloc(p.sender);
  srtp_dealloc(p.receiver);
}

// --- libsrtp2 sessions ------------------------------------------------------

void protectLoop(benchmark::State& state, SessionPair& p) {
  srtp_t sender = p.sender;
  uint16_t& seq = p.seq;
  unsigned char buf[kBufferSize];
  for (auto _ : state) {
    int len = writePacket(buf, seq++);
    if (srtp_protect(sender, buf, &len) != srtp_err_status_ok) state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}

// Unprotects with `unprotect(buffer, &length)` (true on success) packets
// that p.sender protected, a batch at a time with the timer paused.
template <typename Unprotect>
void unprotectLoop(benchmark::State& state, SessionPair& p, Unprotect unprotect) {
  std::vector<std::array<unsigned char, kBufferSize>> batch(kBatch);
  std::vector<int> lengths(kBatch);
  int next = kBatch;
  for (auto _ : state) {
    if (next == kBatch) {
      state.PauseTiming();
      for (int i = 0; i < kBatch; ++i) {
        lengths[i] = writePacket(batch[i].data(), p.seq++);
        srtp_protect(p.sender, batch[i].data(), &lengths[i]);
      }
      next = 0;
      state.ResumeTiming();
    }
    if (!unprotect(batch[next].data(), &lengths[next])) state.SkipWithError("unprotect failed");
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
}

void unprotectLoop(benchmark::State& state, SessionPair& p) {
  srtp_t receiver = p.receiver;
  unprotectLoop(state, p, [receiver](unsigned char* buf, int* len) {
    return srtp_unprotect(receiver, buf, len) == srtp_err_status_ok;
  });
}

void BM_BuiltIn_Protect(benchmark::State& state) { protectLoop(state, builtIn[state.thread_index()].protect); }
void BM_BuiltIn_Unprotect(benchmark::State& state) { unprotectLoop(state, builtIn[state.thread_index()].unprotect); }

void BM_Libsrtp_Protect(benchmark::State& state) {
  SessionPair p = openSslPair();
  protectLoop(state, p);
  freePair(p);
}
void BM_Libsrtp_Unprotect(benchmark::State& state) {
  SessionPair p = openSslPair();
  unprotectLoop(state, p);
  freePair(p);
}

// --- the channel ------------------------------------------------------------

void BM_SrtpChannel_Protect(benchmark::State& state) {
  ferux::SrtpChannel channel;
  channel.setRtpParams(keyText(1), keyText(2));
  char buf[kBufferSize];
  uint16_t seq = 0;
  const allocations::PerPacket allocated;
  for (auto _ : state) {
    int len = writePacket(reinterpret_cast<unsigned char*>(buf), seq++);
    if (channel.protectRtp(buf, &len) != 0) state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(buf);
  }
  if (state.threads() == 1) allocated.report(state, state.iterations());
  state.SetItemsProcessed(state.iterations());
}

void BM_SrtpChannel_Unprotect(benchmark::State& state) {
  ferux::SrtpChannel channel;
  channel.setRtpParams(keyText(2), keyText(1));  // receives what keyText(1) protects
  SessionPair p = openSslPair();
  unprotectLoop(state, p, [&channel](unsigned char* buf, int* len) {
    return channel.unprotectRtp(reinterpret_cast<char*>(buf), len) == 0;
  });
  freePair(p);
}

// --- bare EVP: the same crypto work without libsrtp2 ----------------------

struct BareEvp {
  BareEvp() {
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char authKey[20] = {7};
    cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
    mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    cctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(cctx, cipher, key, nullptr, nullptr);
    mctx = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(mctx, authKey, sizeof(authKey), params);
  }
  ~BareEvp() {
    EVP_CIPHER_CTX_free(cctx);
    EVP_MAC_CTX_free(mctx);
    EVP_CIPHER_free(cipher);
    EVP_MAC_free(mac);
  }
  void crypt(unsigned char* buf, int len, uint16_t seq) {
    unsigned char iv[16] = {0};
    iv[12] = static_cast<unsigned char>(seq >> 8);
    iv[13] = static_cast<unsigned char>(seq);
    int out = 0;
    EVP_EncryptInit_ex2(cctx, nullptr, nullptr, iv, nullptr);
    EVP_EncryptUpdate(cctx, buf + kHeader, &out, buf + kHeader, len - kHeader);
  }
  void tag(const unsigned char* buf, int len, unsigned char* out) {
    const unsigned char roc[4] = {0};
    unsigned char full[20];
    size_t n = 0;
    EVP_MAC_init(mctx, nullptr, 0, nullptr);
    EVP_MAC_update(mctx, buf, static_cast<size_t>(len));
    EVP_MAC_update(mctx, roc, sizeof(roc));
    EVP_MAC_final(mctx, full, &n, sizeof(full));
    std::memcpy(out, full, 10);
  }
  EVP_CIPHER* cipher;
  EVP_MAC* mac;
  EVP_CIPHER_CTX* cctx;
  EVP_MAC_CTX* mctx;
};

void BM_BareEvp_Protect(benchmark::State& state) {
  BareEvp evp;
  unsigned char buf[kBufferSize];
  uint16_t seq = 0;
  const allocations::PerPacket allocated;
  for (auto _ : state) {
    int len = writePacket(buf, seq);
    evp.crypt(buf, len, seq++);
    evp.tag(buf, len, buf + len);
    benchmark::DoNotOptimize(buf);
  }
  if (state.threads() == 1) allocated.report(state, state.iterations());
  state.SetItemsProcessed(state.iterations());
}

void BM_BareEvp_Unprotect(benchmark::State& state) {
  BareEvp evp;
  std::vector<std::array<unsigned char, kBufferSize>> batch(kBatch);
  const int len = kHeader + kPayload;
  uint16_t seq = 0;
  int next = kBatch;
  for (auto _ : state) {
    if (next == kBatch) {
      state.PauseTiming();
      for (int i = 0; i < kBatch; ++i) {
        writePacket(batch[i].data(), seq);
        evp.crypt(batch[i].data(), len, seq++);
        evp.tag(batch[i].data(), len, batch[i].data() + len);
      }
      next = 0;
      state.ResumeTiming();
    }
    unsigned char* buf = batch[next].data();
    unsigned char expected[10];
    evp.tag(buf, len, expected);
    if (CRYPTO_memcmp(expected, buf + len, sizeof(expected)) != 0) state.SkipWithError("tag mismatch");
    const uint16_t packetSeq = static_cast<uint16_t>((buf[2] << 8) | buf[3]);
    evp.crypt(buf, len, packetSeq);
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

#define SRTP_BENCH(fn) BENCHMARK(fn)->Threads(1)->Threads(kMaxThreads)->UseRealTime()
SRTP_BENCH(BM_BuiltIn_Protect);
SRTP_BENCH(BM_BuiltIn_Unprotect);
SRTP_BENCH(BM_Libsrtp_Protect);
SRTP_BENCH(BM_Libsrtp_Unprotect);
SRTP_BENCH(BM_SrtpChannel_Protect);
SRTP_BENCH(BM_SrtpChannel_Unprotect);
SRTP_BENCH(BM_BareEvp_Protect);
SRTP_BENCH(BM_BareEvp_Unprotect);
