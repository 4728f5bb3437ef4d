// A DTLS context with a receiver that records what the engine reports, and a
// pump that plays two of them against each other in memory.
#ifndef FERUX_TEST_DTLS_DTLSTESTENDPOINT_H_
#define FERUX_TEST_DTLS_DTLSTESTENDPOINT_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dtls/DtlsSocket.h"
#include "dtls/DtlsSocketContext.h"

namespace dtlstest {

using Datagram = std::vector<uint8_t>;

class Endpoint : public dtls::DtlsReceiver {
 public:
  explicit Endpoint(bool client) : client_(client) {
    dtls::DtlsSocketContext::Init();
    context_ = std::make_unique<dtls::DtlsSocketContext>();
    context_->setDtlsReceiver(this);
    if (client) {
      context_->createClient();
    } else {
      context_->createServer();
    }
  }

  void onDtlsPacket(dtls::DtlsSocketContext*, const unsigned char* data, unsigned int len) override {
    outbox.emplace_back(data, data + len);
    sent.emplace_back(data, data + len);
  }
  void onHandshakeCompleted(dtls::DtlsSocketContext*, std::string clientKey, std::string serverKey,
                            std::string profile) override {
    ++completions;
    this->clientKey = clientKey;
    this->serverKey = serverKey;
    this->profile = profile;
  }
  void onHandshakeFailed(dtls::DtlsSocketContext*, const std::string& error) override {
    ++failures;
    lastError = error;
  }

  dtls::DtlsSocketContext& context() { return *context_; }
  dtls::DtlsSocket& socket() { return *context_->getSocket(); }
  bool isClient() const { return client_; }
  bool done() const { return completions > 0 || failures > 0; }

  std::deque<Datagram> outbox;  // waiting to be delivered to the peer
  std::vector<Datagram> sent;   // everything ever emitted
  int completions = 0;
  int failures = 0;
  std::string clientKey, serverKey, profile, lastError;

 private:
  const bool client_;
  std::unique_ptr<dtls::DtlsSocketContext> context_;
};

// Decides per datagram (sender, index among the sender's datagrams) whether
// the pump delivers it.
using Filter = std::function<bool(const Endpoint& from, std::size_t index, const Datagram&)>;

// Moves datagrams both ways until `until` holds or the deadline passes,
// ticking both timers as the transport would. Returns whether `until` held.
inline bool pump(Endpoint& a, Endpoint& b, const std::function<bool()>& until,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10), Filter filter = nullptr) {
  std::size_t counter[2] = {0, 0};
  const auto end = std::chrono::steady_clock::now() + deadline;
  auto lastTick = std::chrono::steady_clock::now();
  while (!until()) {
    if (std::chrono::steady_clock::now() > end) return false;
    bool moved = false;
    Endpoint* pair[2] = {&a, &b};
    for (int side = 0; side < 2; ++side) {
      Endpoint& from = *pair[side];
      Endpoint& to = *pair[1 - side];
      while (!from.outbox.empty()) {
        Datagram d = std::move(from.outbox.front());
        from.outbox.pop_front();
        if (!filter || filter(from, counter[side]++, d)) to.context().read(d.data(), static_cast<unsigned>(d.size()));
        moved = true;
      }
    }
    if (!moved) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (std::chrono::steady_clock::now() - lastTick > std::chrono::milliseconds(100)) {
        a.context().handleTimeout();
        b.context().handleTimeout();
        lastTick = std::chrono::steady_clock::now();
      }
    }
  }
  return true;
}

// Each contexts learns the other's fingerprint (the same process certificate).
inline void exchangeFingerprints(Endpoint& a, Endpoint& b) {
  a.context().setRemoteFingerprint(b.context().getFingerprint());
  b.context().setRemoteFingerprint(a.context().getFingerprint());
}

// Splits a datagram into DTLS records (13-byte header, length at 11);
// false when the records do not tile it exactly.
inline bool splitRecords(const Datagram& d, std::vector<std::size_t>* lengths) {
  std::size_t at = 0;
  while (at < d.size()) {
    if (d.size() - at < 13) return false;
    std::size_t length = (static_cast<std::size_t>(d[at + 11]) << 8) | d[at + 12];
    if (d.size() - at - 13 < length) return false;
    lengths->push_back(13 + length);
    at += 13 + length;
  }
  return true;
}

}  // namespace dtlstest

#endif  // FERUX_TEST_DTLS_DTLSTESTENDPOINT_H_
