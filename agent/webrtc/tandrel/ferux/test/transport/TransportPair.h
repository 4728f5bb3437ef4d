// Two DTLS-SRTP transports back to back over real libnice agents on
// 127.0.0.1 only: a DTLS client on a controlled agent (as the connection runs
// towards a browser) and a DTLS server on a controlling one (the browser's
// side). Each transport has a worker and an IO worker of its own.
//
// The agents run on a libnice layer that can also make the agent
// controlling, hand it the peer's component-2 candidates (the ICE connection
// passes on only those of component 1, as a browser's checks would otherwise
// reveal them), and record or swallow what the transport sends.
#ifndef FERUX_TEST_TRANSPORT_TRANSPORTPAIR_H_
#define FERUX_TEST_TRANSPORT_TRANSPORTPAIR_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DtlsTransport.h"
#include "LibNiceConnection.h"
#include "lib/LibNiceInterfaceImpl.h"
#include "thread/IOThreadPool.h"
#include "thread/ThreadPool.h"

namespace ferux_test {

using namespace std::chrono_literals;

// One datagram the transport handed to libnice.
struct SentDatagram {
  unsigned int component;
  std::vector<unsigned char> bytes;
};

class LoopbackNice : public ferux::LibNiceInterfaceImpl {
 public:
  int NiceAgentAddStream(NiceAgent* agent, unsigned int n_components) override {
    if (controlling) {
      g_object_set(G_OBJECT(agent), "controlling-mode", TRUE, nullptr);
    }
    return LibNiceInterfaceImpl::NiceAgentAddStream(agent, n_components);
  }

  int NiceAgentSetRemoteCandidates(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                   const GSList* candidates) override {
    int result = LibNiceInterfaceImpl::NiceAgentSetRemoteCandidates(agent, stream_id, component_id, candidates);
    GSList* list = nullptr;
    for (const ferux::CandidateInfo& info : component2) {
      NiceCandidate* cand = nice_candidate_new(NICE_CANDIDATE_TYPE_HOST);
      nice_address_set_from_string(&cand->addr, info.hostAddress.c_str());
      nice_address_set_port(&cand->addr, static_cast<guint>(info.hostPort));
      g_strlcpy(cand->foundation, info.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
      cand->stream_id = stream_id;
      cand->component_id = 2;
      cand->priority = info.priority;
      cand->transport = NICE_CANDIDATE_TRANSPORT_UDP;
      list = g_slist_append(list, cand);
    }
    if (list != nullptr) {
      nice_agent_set_remote_candidates(agent, stream_id, 2, list);
      g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    }
    return result;
  }

  int NiceAgentSend(NiceAgent* agent, unsigned int stream_id, unsigned int component_id, unsigned int len,
                    const char* buf) override {
    if (record) {
      std::lock_guard<std::mutex> lock(mutex);
      sent.push_back({component_id, std::vector<unsigned char>(buf, buf + len)});
    }
    if (swallow) {
      return static_cast<int>(len);
    }
    return LibNiceInterfaceImpl::NiceAgentSend(agent, stream_id, component_id, len, buf);
  }

  void clearSent() {
    std::lock_guard<std::mutex> lock(mutex);
    sent.clear();
  }
  std::vector<SentDatagram> sentCopy() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }

  // Set before the transport starts.
  bool controlling = false;
  // Set before setRemoteCandidates (the worker's task that calls it orders the two).
  std::vector<ferux::CandidateInfo> component2;
  std::atomic<bool> record{true};
  std::atomic<bool> swallow{false};  // nothing reaches the wire

  std::mutex mutex;
  std::vector<SentDatagram> sent;
};

// A DTLS transport whose ICE connection runs on a LoopbackNice.
class TestTransport : public ferux::DtlsTransport {
 public:
  TestTransport(bool rtcp_mux, std::weak_ptr<ferux::TransportListener> listener, bool isServer,
                std::shared_ptr<ferux::Worker> worker, std::shared_ptr<ferux::IOWorker> io_worker,
                std::shared_ptr<LoopbackNice> nice)
      : DtlsTransport(ferux::VIDEO_TYPE, "video", isServer ? "server" : "client", false, rtcp_mux, listener,
                      loopbackConfig(), "", "", isServer, std::move(worker), std::move(io_worker)) {
    ice_ = std::make_shared<ferux::LibNiceConnection>(std::move(nice), iceConfig_, io_worker_);
  }

  static ferux::IceConfig loopbackConfig() {
    ferux::IceConfig config;
    config.ip_addresses = {"127.0.0.1"};
    return config;
  }
};

// What one transport told its listener.
class Recorder : public ferux::TransportListener {
 public:
  void onTransportData(std::shared_ptr<ferux::DataPacket> packet, ferux::Transport*) override {
    if (!keep_packets) {
      delivered.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    packets.push_back(*packet);
    cv_.notify_all();
  }
  void updateState(TransportState state, ferux::Transport* transport) override {
    if (on_state) on_state(state, transport);
    std::lock_guard<std::mutex> lock(mutex_);
    states.push_back(state);
    cv_.notify_all();
  }
  void onCandidate(const ferux::CandidateInfo& candidate, ferux::Transport*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    candidates.push_back(candidate);
  }

  // Waits up to `limit` for pred() (called under the lock).
  template <typename Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, pred);
  }
  bool waitState(TransportState state, std::chrono::milliseconds limit = 10s) {
    return waitFor([&] { return hasState(state); }, limit);
  }
  bool hasState(TransportState state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
  template <typename F>
  auto locked(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }

  // Runs on the worker inside updateState, before the state is recorded.
  // Set before start.
  std::function<void(TransportState, ferux::Transport*)> on_state;
  // False: packets are only counted in `delivered` (for benchmarks).
  std::atomic<bool> keep_packets{true};
  std::atomic<uint64_t> delivered{0};

  // Guarded by the lock.
  std::vector<TransportState> states;
  std::vector<ferux::DataPacket> packets;
  std::vector<ferux::CandidateInfo> candidates;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

struct Endpoint {
  std::shared_ptr<Recorder> listener = std::make_shared<Recorder>();
  std::shared_ptr<LoopbackNice> nice = std::make_shared<LoopbackNice>();
  std::shared_ptr<TestTransport> transport;
  std::shared_ptr<ferux::Worker> worker;

  // Runs f on the transport's worker and waits for it.
  void run(std::function<void()> f) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    worker->task([f = std::move(f), done] {
      f();
      done->set_value();
    });
    finished.wait();
  }
  // Posts a write of a copy of `bytes`, as the connection does.
  void write(const std::vector<unsigned char>& bytes) {
    std::weak_ptr<TestTransport> weak = transport;
    worker->task([weak, bytes = bytes]() mutable {
      if (auto t = weak.lock()) t->write(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
    });
  }
};

class TransportPair {
 public:
  explicit TransportPair(bool rtcp_mux) : pool_(2), io_pool_(2) {
    dtls::DtlsSocketContext::Init();
    pool_.start();
    io_pool_.start();
    make(client, rtcp_mux, false);
    make(server, rtcp_mux, true);
    server.nice->controlling = true;
  }

  ~TransportPair() {
    client.transport.reset();
    server.transport.reset();
    pool_.close();
    io_pool_.close();
  }

  // Starts both, waits for both to gather, and tells each about the other.
  // The fingerprints default to the true one (both use the process
  // certificate).
  bool connect(const std::string& client_expects = "", const std::string& server_expects = "") {
    const std::string fingerprint = client.transport->getMyFingerprint();
    client.transport->setRemoteFingerprint(client_expects.empty() ? fingerprint : client_expects);
    server.transport->setRemoteFingerprint(server_expects.empty() ? fingerprint : server_expects);
    client.transport->start();
    server.transport->start();
    if (!client.listener->waitState(TRANSPORT_GATHERED) || !server.listener->waitState(TRANSPORT_GATHERED)) {
      return false;
    }
    introduce(client, server);
    introduce(server, client);
    return true;
  }

  bool waitReady(std::chrono::milliseconds limit = 10s) {
    return client.listener->waitState(TRANSPORT_READY, limit) && server.listener->waitState(TRANSPORT_READY, limit);
  }

  std::shared_ptr<ferux::IOWorker> ioWorker() { return io_pool_.getLessUsedIOWorker(); }

  Endpoint client;
  Endpoint server;

 private:
  void make(Endpoint& end, bool rtcp_mux, bool isServer) {
    end.worker = pool_.getLessUsedWorker();
    end.transport = std::make_shared<TestTransport>(rtcp_mux, end.listener, isServer, end.worker,
                                                    io_pool_.getLessUsedIOWorker(), end.nice);
    end.transport->setLogContext({{"role", isServer ? "server" : "client"}});
  }

  static void introduce(Endpoint& to, Endpoint& about) {
    auto peer_ice = about.transport->getIceConnection();
    std::vector<ferux::CandidateInfo> first;
    about.listener->locked([&] {
      for (const auto& c : about.listener->candidates) {
        if (c.componentId == 1) {
          first.push_back(c);
        } else {
          to.nice->component2.push_back(c);
        }
      }
      return 0;
    });
    // On the worker, as the connection does: the transport may close there.
    to.run([&] {
      auto ice = to.transport->getIceConnection();
      ice->setRemoteCredentials(peer_ice->getLocalUsername(), peer_ice->getLocalPassword());
      to.transport->setRemoteCandidates(first, false);
      ice->setReceivedLastCandidate(true);
    });
  }

  ferux::ThreadPool pool_;
  ferux::IOThreadPool io_pool_;
};

}  // namespace ferux_test

#endif  // FERUX_TEST_TRANSPORT_TRANSPORTPAIR_H_
