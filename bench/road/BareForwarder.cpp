// The bare forwarder: the floor against which the whole-road benchmark
// (bench/road/road.js) sets the relay. It receives one SRTP stream on a UDP
// socket, unprotects each packet once, and for every subscriber protects a
// copy once with that subscriber's key and sends it with one sendto: the
// least work that forwarding SRTP to N receivers can take on this machine.
// SRTP (RFC 3711: AES-128 counter mode, HMAC-SHA1 with an 80-bit tag, key
// derivation rate 0) is written here over OpenSSL's EVP API, with the same
// OpenSSL calls per packet as the connection add-on's SRTP.
//
//   bench_BareForwarder forward <port>...
//       binds 127.0.0.1:0, prints {"port": P}, then forwards what arrives
//       there to 127.0.0.1:<port> for each port given (subscriber i gets the
//       i-th port and key i + 1). Single-threaded.
//   bench_BareForwarder peers <count> <clip-file>
//       the other side: <count> receivers on 127.0.0.1 (prints
//       {"ports": [...]}) that unprotect with libsrtp2 (an independent
//       implementation, so a fault of the transform here shows as failures),
//       and, after "feed <port>", a feeder that plays the clip file in real
//       time, protected with libsrtp2 under key 0, to that port, until
//       "stop".
//
// Both read commands on stdin, one a line: "stats" prints the counters as
// one JSON line, "quit" (or the end of input) ends the process.
//
// Clip file (little-endian): "BRC1", u32 clip duration in microseconds,
// u32 record count, then per record u32 send offset in microseconds from
// the clip's start, u16 length, the RTP packet. The feeder plays it in a
// loop and numbers each SSRC's packets on from one loop to the next.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <srtp2/srtp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "SrtpTestPackets.h"

namespace {

constexpr int kMasterKeyLength = 16;
constexpr int kMasterSaltLength = 14;
constexpr int kAuthKeyLength = 20;
constexpr int kTagLength = 10;  // HMAC-SHA1-80
constexpr int kRtpFixedHeaderLength = 12;
constexpr int kMaxPacket = 1500;
constexpr int kBufferLength = kMaxPacket + 64;  // room for the tag (libsrtp2: SRTP_MAX_TRAILER_LEN)

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "bench_BareForwarder: " << what << std::endl;
  std::exit(1);
}

// The 30-byte master key and salt of party `index` (0: the feeder, i + 1:
// subscriber i), those of the SRTP tests. Both processes derive them alike;
// a benchmark needs no secret keys.
std::vector<uint8_t> masterKeyOf(int index) {
  return srtptest::keyBytes(srtptest::keyText(static_cast<uint8_t>(index)));
}

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t read32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
void write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The length of the RTP header (fixed part, CSRCs, extension block), or -1
// when the packet is shorter than its header says.
int rtpHeaderLength(const uint8_t* packet, int length) {
  if (length < kRtpFixedHeaderLength) return -1;
  int header = kRtpFixedHeaderLength + 4 * (packet[0] & 0x0F);
  if (packet[0] & 0x10) {
    if (length < header + 4) return -1;
    header += 4 + 4 * read16(packet + header + 2);
  }
  return header <= length ? header : -1;
}

// --- SRTP over OpenSSL EVP ------------------------------------------------

// Session keys of one master key (RFC 3711 section 4.3, key derivation rate
// 0): AES-128 in counter mode with the master key over the master salt with
// the label in its eighth byte gives the keystream that is each key.
struct SessionKeys {
  uint8_t cipherKey[kMasterKeyLength];
  uint8_t salt[kMasterSaltLength];
  uint8_t authKey[kAuthKeyLength];

  static SessionKeys derive(const uint8_t* masterKey, const uint8_t* masterSalt) {
    SessionKeys keys{};
    derivePart(masterKey, masterSalt, 0x00, keys.cipherKey, sizeof(keys.cipherKey));
    derivePart(masterKey, masterSalt, 0x01, keys.authKey, sizeof(keys.authKey));
    derivePart(masterKey, masterSalt, 0x02, keys.salt, sizeof(keys.salt));
    return keys;
  }

 private:
  static void derivePart(const uint8_t* masterKey, const uint8_t* masterSalt, uint8_t label, uint8_t* out, int length) {
    uint8_t iv[16] = {};
    std::memcpy(iv, masterSalt, kMasterSaltLength);
    iv[7] ^= label;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::memset(out, 0, static_cast<size_t>(length));
    int written = 0;
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_aes_128_ctr(), masterKey, iv, nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &written, out, length) != 1 || written != length) {
      fail("key derivation failed");
    }
  }
};

// RFC 3711 appendix B.3: the session keys of its example master key.
void checkKeyDerivation() {
  const uint8_t masterKey[] = {0xe1, 0xf9, 0x7a, 0x0d, 0x3e, 0x01, 0x8b, 0xe0,
                               0xd6, 0x4f, 0xa3, 0x2c, 0x06, 0xde, 0x41, 0x39};
  const uint8_t masterSalt[] = {0x0e, 0xc6, 0x75, 0xad, 0x49, 0x8a, 0xfe, 0xeb, 0xb6, 0x96, 0x0b, 0x3a, 0xab, 0xe6};
  const uint8_t cipherKey[] = {0xc6, 0x1e, 0x7a, 0x93, 0x74, 0x4f, 0x39, 0xee,
                               0x10, 0x73, 0x4a, 0xfe, 0x3f, 0xf7, 0xa0, 0x87};
  const uint8_t salt[] = {0x30, 0xcb, 0xbc, 0x08, 0x86, 0x3d, 0x8c, 0x85, 0xd4, 0x9d, 0xb3, 0x4a, 0x9a, 0xe1};
  const uint8_t authKey[] = {0xce, 0xbe, 0x32, 0x1f, 0x6f, 0xf7, 0x71, 0x6b, 0x6f, 0xd4,
                             0xab, 0x49, 0xaf, 0x25, 0x6a, 0x15, 0x6d, 0x38, 0xba, 0xa4};
  const SessionKeys keys = SessionKeys::derive(masterKey, masterSalt);
  if (std::memcmp(keys.cipherKey, cipherKey, sizeof(cipherKey)) != 0 ||
      std::memcmp(keys.salt, salt, sizeof(salt)) != 0 || std::memcmp(keys.authKey, authKey, sizeof(authKey)) != 0) {
    fail("key derivation does not give the session keys of RFC 3711 appendix B.3");
  }
}

// One direction of SRTP for RTP under one master key: protect or unprotect
// in place. Keeps the rollover counter (and, receiving, a 64-packet replay
// window) of up to kMaxSsrcs SSRCs. The cipher and MAC contexts are made
// once; a packet costs one IV set, one keystream pass and one keyed HMAC,
// with no allocation of its own.
class SrtpTransform {
 public:
  explicit SrtpTransform(int keyIndex) {
    const std::vector<uint8_t> master = masterKeyOf(keyIndex);
    if (master.size() != kMasterKeyLength + kMasterSaltLength) fail("master key length");
    keys_ = SessionKeys::derive(master.data(), master.data() + kMasterKeyLength);
    cipher_ = EVP_CIPHER_CTX_new();
    mac_ = EVP_MAC_CTX_new(macType());
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!cipher_ || !mac_ || EVP_EncryptInit_ex2(cipher_, EVP_aes_128_ctr(), keys_.cipherKey, nullptr, nullptr) != 1 ||
        EVP_MAC_init(mac_, keys_.authKey, sizeof(keys_.authKey), params) != 1) {
      fail("OpenSSL contexts");
    }
  }
  ~SrtpTransform() {
    EVP_CIPHER_CTX_free(cipher_);
    EVP_MAC_CTX_free(mac_);
    OPENSSL_cleanse(&keys_, sizeof(keys_));
  }
  SrtpTransform(const SrtpTransform&) = delete;
  SrtpTransform& operator=(const SrtpTransform&) = delete;

  // Protects the RTP packet of `length` bytes in place (the buffer holds
  // kBufferLength bytes); the protected length, or -1.
  int protect(uint8_t* packet, int length) {
    const int header = rtpHeaderLength(packet, length);
    if (header < 0 || length + kTagLength > kBufferLength) return -1;
    SsrcState* state = stateOf(read32(packet + 8));
    if (!state) return -1;
    const uint16_t seq = read16(packet + 2);
    if (state->started && seq < state->highest && static_cast<uint16_t>(seq - state->highest) < 0x8000) {
      ++state->roc;  // the sequence number wrapped
    }
    if (!state->started || static_cast<uint16_t>(seq - state->highest) < 0x8000) state->highest = seq;
    state->started = true;
    const uint64_t index = uint64_t{state->roc} << 16 | seq;
    if (!crypt(packet + header, length - header, read32(packet + 8), index)) return -1;
    if (!tag(packet, length, state->roc, packet + length)) return -1;
    return length + kTagLength;
  }

  // Verifies and decrypts the SRTP packet in place; the plain length, or -1
  // (bad tag, replayed or too old).
  int unprotect(uint8_t* packet, int length) {
    const int plain = length - kTagLength;
    const int header = rtpHeaderLength(packet, plain);
    if (header < 0) return -1;
    SsrcState* state = stateOf(read32(packet + 8));
    if (!state) return -1;
    const uint16_t seq = read16(packet + 2);
    // RFC 3711 appendix A: the index nearest to the highest one seen.
    uint32_t roc = state->roc;
    if (state->started) {
      if (state->highest < 0x8000) {
        if (seq > state->highest + 0x8000 && roc > 0) --roc;
      } else if (seq < state->highest - 0x8000) {
        ++roc;
      }
    }
    const uint64_t index = uint64_t{roc} << 16 | seq;
    const uint64_t newest = uint64_t{state->roc} << 16 | state->highest;
    if (state->started && index <= newest) {
      const uint64_t behind = newest - index;
      if (behind >= 64 || (state->window >> behind) & 1) return -1;
    }
    uint8_t expected[kTagLength];
    if (!tag(packet, plain, roc, expected) || CRYPTO_memcmp(expected, packet + plain, kTagLength) != 0) return -1;
    if (!crypt(packet + header, plain - header, read32(packet + 8), index)) return -1;
    if (!state->started || index > newest) {
      const uint64_t ahead = state->started ? index - newest : 64;
      state->window = ahead >= 64 ? 1 : (state->window << ahead) | 1;
      state->roc = roc;
      state->highest = seq;
      state->started = true;
    } else {
      state->window |= uint64_t{1} << (newest - index);
    }
    return plain;
  }

 private:
  static constexpr int kMaxSsrcs = 4;

  struct SsrcState {
    uint32_t ssrc = 0;
    bool used = false;
    bool started = false;
    uint32_t roc = 0;
    uint16_t highest = 0;
    uint64_t window = 0;  // bit n: index highest - n arrived
  };

  static EVP_MAC* macType() {
    static EVP_MAC* const type = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return type;
  }

  SsrcState* stateOf(uint32_t ssrc) {
    for (SsrcState& state : ssrcs_) {
      if (state.used && state.ssrc == ssrc) return &state;
    }
    for (SsrcState& state : ssrcs_) {
      if (!state.used) {
        state.used = true;
        state.ssrc = ssrc;
        return &state;
      }
    }
    return nullptr;
  }

  // RFC 3711 section 4.1.1: the counter block is the salt XOR the SSRC
  // (bytes 4 to 7) XOR the packet index (bytes 8 to 13).
  bool crypt(uint8_t* payload, int length, uint32_t ssrc, uint64_t index) {
    uint8_t iv[16] = {};
    std::memcpy(iv, keys_.salt, kMasterSaltLength);
    for (int i = 0; i < 4; ++i) iv[4 + i] ^= static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i) iv[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
    int written = 0;
    return EVP_EncryptInit_ex2(cipher_, nullptr, nullptr, iv, nullptr) == 1 &&
           EVP_EncryptUpdate(cipher_, payload, &written, payload, length) == 1 && written == length;
  }

  // Section 4.2: HMAC-SHA1 over the packet and the rollover counter, cut to 80 bits.
  bool tag(const uint8_t* packet, int length, uint32_t roc, uint8_t* out) {
    const uint8_t rocBytes[4] = {static_cast<uint8_t>(roc >> 24), static_cast<uint8_t>(roc >> 16),
                                 static_cast<uint8_t>(roc >> 8), static_cast<uint8_t>(roc)};
    uint8_t full[EVP_MAX_MD_SIZE];
    size_t fullLength = 0;
    if (EVP_MAC_init(mac_, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(mac_, packet, static_cast<size_t>(length)) != 1 ||
        EVP_MAC_update(mac_, rocBytes, sizeof(rocBytes)) != 1 ||
        EVP_MAC_final(mac_, full, &fullLength, sizeof(full)) != 1 || fullLength < kTagLength) {
      return false;
    }
    std::memcpy(out, full, kTagLength);
    return true;
  }

  SessionKeys keys_;
  EVP_CIPHER_CTX* cipher_ = nullptr;
  EVP_MAC_CTX* mac_ = nullptr;
  SsrcState ssrcs_[kMaxSsrcs];
};

// --- sockets and commands ---------------------------------------------------

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A UDP socket bound to 127.0.0.1 on a free port; its port in *port.
int boundSocket(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t length = sizeof(addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    fail(std::string("socket: ") + std::strerror(errno));
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// Reads commands from stdin until "quit" or its end, then ends the process;
// `handle` gets every other line.
template <typename Handle>
[[noreturn]] void serveCommands(Handle handle) {
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") handle(line);
  std::fflush(stdout);
  std::_Exit(0);
}

uint64_t relaxed(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

// --- forward ----------------------------------------------------------------

struct ForwardCounters {
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> unprotectFailed{0};
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> sendFailed{0};
};

struct Subscriber {
  explicit Subscriber(int index, uint16_t port) : address(loopback(port)), srtp(index + 1) {}
  const sockaddr_in address;
  SrtpTransform srtp;
};

[[noreturn]] void forward(const std::vector<uint16_t>& ports) {
  checkKeyDerivation();
  std::vector<std::unique_ptr<Subscriber>> subscribers;
  for (size_t i = 0; i < ports.size(); ++i)
    subscribers.push_back(std::make_unique<Subscriber>(static_cast<int>(i), ports[i]));
  SrtpTransform incoming(0);
  uint16_t port = 0;
  const int fd = boundSocket(&port);
  std::printf("{\"port\": %u}\n", port);
  std::fflush(stdout);

  static ForwardCounters counters;
  std::thread([fd, &subscribers, &incoming] {
    uint8_t in[kBufferLength];
    uint8_t out[kBufferLength];
    for (;;) {
      const ssize_t got = recv(fd, in, kMaxPacket, 0);
      if (got <= 0) continue;
      counters.received.fetch_add(1, std::memory_order_relaxed);
      const int length = incoming.unprotect(in, static_cast<int>(got));
      if (length < 0) {
        counters.unprotectFailed.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      for (const auto& subscriber : subscribers) {
        std::memcpy(out, in, static_cast<size_t>(length));
        const int protectedLength = subscriber->srtp.protect(out, length);
        if (protectedLength > 0 && sendto(fd, out, static_cast<size_t>(protectedLength), 0,
                                          reinterpret_cast<const sockaddr*>(&subscriber->address),
                                          sizeof(subscriber->address)) == protectedLength) {
          counters.sent.fetch_add(1, std::memory_order_relaxed);
        } else {
          counters.sendFailed.fetch_add(1, std::memory_order_relaxed);
        }
      }
    }
  }).detach();

  serveCommands([](const std::string& line) {
    if (line != "stats") return;
    std::printf("{\"received\": %llu, \"unprotectFailed\": %llu, \"sent\": %llu, \"sendFailed\": %llu}\n",
                static_cast<unsigned long long>(relaxed(counters.received)),
                static_cast<unsigned long long>(relaxed(counters.unprotectFailed)),
                static_cast<unsigned long long>(relaxed(counters.sent)),
                static_cast<unsigned long long>(relaxed(counters.sendFailed)));
    std::fflush(stdout);
  });
}

// --- peers ------------------------------------------------------------------

struct ClipPacket {
  uint32_t offsetUs;
  std::vector<uint8_t> bytes;
};

struct Clip {
  uint32_t durationUs = 0;
  std::vector<ClipPacket> packets;
};

uint32_t readLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

Clip readClip(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t at = 12;
  if (data.size() < at || std::memcmp(data.data(), "BRC1", 4) != 0) fail("not a clip file: " + path);
  Clip clip;
  clip.durationUs = readLe32(data.data() + 4);
  const uint32_t count = readLe32(data.data() + 8);
  for (uint32_t i = 0; i < count; ++i) {
    if (data.size() - at < 6) fail("clip file cut short");
    const uint32_t offset = readLe32(data.data() + at);
    const uint16_t length = static_cast<uint16_t>(data[at + 4] | data[at + 5] << 8);
    at += 6;
    if (data.size() - at < length || length < kRtpFixedHeaderLength || length > kMaxPacket) fail("bad clip record");
    clip.packets.push_back({offset, std::vector<uint8_t>(data.begin() + static_cast<long>(at),
                                                         data.begin() + static_cast<long>(at + length))});
    at += length;
  }
  if (clip.packets.empty() || clip.durationUs == 0) fail("empty clip");
  return clip;
}

srtp_t srtpSession(int keyIndex, bool sending) {
  srtp_t session = srtptest::rawSession(srtptest::keyText(static_cast<uint8_t>(keyIndex)), sending);
  if (!session) fail("srtp_create");
  return session;
}

struct PeerCounters {
  std::atomic<uint64_t> fed{0};
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> bytes{0};  // RTP bytes of the packets that unprotected
  std::atomic<uint64_t> failed{0};
};

std::atomic<bool> feeding{true};

void feed(const Clip& clip, uint16_t port, PeerCounters* counters) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback(port);
  srtp_t session = srtpSession(0, true);
  std::unordered_map<uint32_t, uint16_t> nextSeq;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int64_t startUs = int64_t{start.tv_sec} * 1000000 + start.tv_nsec / 1000;
  uint8_t buffer[kBufferLength];
  for (int64_t loop = 0; feeding.load(std::memory_order_relaxed); ++loop) {
    for (const ClipPacket& packet : clip.packets) {
      if (!feeding.load(std::memory_order_relaxed)) break;
      const int64_t dueUs = startUs + loop * clip.durationUs + packet.offsetUs;
      const timespec due{static_cast<time_t>(dueUs / 1000000), static_cast<long>(dueUs % 1000000) * 1000};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
      }
      std::memcpy(buffer, packet.bytes.data(), packet.bytes.size());
      auto next = nextSeq.emplace(read32(buffer + 8), read16(buffer + 2)).first;
      write16(buffer + 2, next->second++);
      int length = static_cast<int>(packet.bytes.size());
      if (srtp_protect(session, buffer, &length) != srtp_err_status_ok) fail("srtp_protect");
      if (sendto(fd, buffer, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
          length) {
        counters->fed.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
}

void receive(const std::vector<int>& fds, PeerCounters* counters, std::vector<std::atomic<uint64_t>>* perReceiver) {
  std::vector<srtp_t> sessions;
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  for (size_t i = 0; i < fds.size(); ++i) {
    sessions.push_back(srtpSession(static_cast<int>(i) + 1, false));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i;
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i], &event) != 0) fail("epoll_ctl");
  }
  epoll_event events[64];
  uint8_t buffer[kBufferLength];
  for (;;) {
    const int ready = epoll_wait(epoll, events, 64, -1);
    for (int e = 0; e < ready; ++e) {
      const size_t i = events[e].data.u64;
      for (;;) {
        const ssize_t got = recv(fds[i], buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got <= 0) break;
        int length = static_cast<int>(got);
        if (srtp_unprotect(sessions[i], buffer, &length) == srtp_err_status_ok) {
          counters->received.fetch_add(1, std::memory_order_relaxed);
          counters->bytes.fetch_add(static_cast<uint64_t>(length), std::memory_order_relaxed);
          (*perReceiver)[i].fetch_add(1, std::memory_order_relaxed);
        } else {
          counters->failed.fetch_add(1, std::memory_order_relaxed);
        }
      }
    }
  }
}

[[noreturn]] void peers(int count, const std::string& clipPath) {
  const Clip clip = readClip(clipPath);
  if (srtp_init() != srtp_err_status_ok) fail("srtp_init");
  std::vector<int> fds;
  std::string ports;
  for (int i = 0; i < count; ++i) {
    uint16_t port = 0;
    fds.push_back(boundSocket(&port));
    ports += (i ? ", " : "") + std::to_string(port);
  }
  std::printf("{\"ports\": [%s]}\n", ports.c_str());
  std::fflush(stdout);

  static PeerCounters counters;
  static std::vector<std::atomic<uint64_t>> perReceiver(static_cast<size_t>(count));
  std::thread(receive, fds, &counters, &perReceiver).detach();
  serveCommands([&clip](const std::string& line) {
    if (line.rfind("feed ", 0) == 0) {
      const auto port = static_cast<uint16_t>(std::stoul(line.substr(5)));
      std::thread(feed, std::cref(clip), port, &counters).detach();
    } else if (line == "stop") {
      feeding.store(false, std::memory_order_relaxed);
    } else if (line == "stats") {
      uint64_t least = UINT64_MAX;
      for (const auto& n : perReceiver) least = std::min(least, relaxed(n));
      std::printf(
          "{\"fed\": %llu, \"received\": %llu, \"bytes\": %llu, \"failed\": %llu, \"leastPerReceiver\": %llu}\n",
          static_cast<unsigned long long>(relaxed(counters.fed)),
          static_cast<unsigned long long>(relaxed(counters.received)),
          static_cast<unsigned long long>(relaxed(counters.bytes)),
          static_cast<unsigned long long>(relaxed(counters.failed)),
          static_cast<unsigned long long>(perReceiver.empty() ? 0 : least));
      std::fflush(stdout);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "forward" && argc > 2) {
      std::vector<uint16_t> ports;
      for (int i = 2; i < argc; ++i) ports.push_back(static_cast<uint16_t>(std::stoul(argv[i])));
      forward(ports);
    }
    if (mode == "peers" && argc == 4) peers(std::stoi(argv[2]), argv[3]);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  std::cerr << "usage: bench_BareForwarder forward <port>... | peers <count> <clip-file>" << std::endl;
  return 2;
}
