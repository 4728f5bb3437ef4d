// Test support for ICE connections: IO workers, a recording listener, and a
// controlling libnice agent standing in for the browser, all on 127.0.0.1.
#ifndef FERUX_TEST_ICE_ICETESTSUPPORT_H_
#define FERUX_TEST_ICE_ICETESTSUPPORT_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nice/nice.h>

#include "IceConnection.h"
#include "thread/IOWorker.h"

namespace ice_test {

using ferux::CandidateInfo;
using ferux::IceState;

// The longest that a single Waiter::waitFor call may take.
constexpr auto kTimeout = std::chrono::seconds(10);

// Returns only after the promise handed to start() has been fulfilled, so callers can use the
// worker at once. This wait has no timeout.
inline std::shared_ptr<ferux::IOWorker> startedIoWorker() {
  auto worker = std::make_shared<ferux::IOWorker>();
  auto started = std::make_shared<std::promise<void>>();
  worker->start(started);
  started->get_future().wait();
  return worker;
}

// Runs `f` on the thread of `context` and waits for it. The job is handed
// over under a mutex so that ThreadSanitizer sees the hand-off, which GLib's
// own queue does not show it.
inline std::mutex job_mutex;  // made before any IO thread, so its lock orders them

// Lives on the stack of runOn, which must not return before the job has run.
struct Job {
  std::function<void()> f;
  std::promise<void> done;
};

// The lock is released before the invoke because GLib calls the function directly when the caller
// already owns the context, and the job takes the same mutex. For that reason f must not call
// runOn itself: it runs with job_mutex held. The context's loop has to be running, or the wait
// never ends.
inline void runOn(GMainContext* context, std::function<void()> f) {
  Job job;
  {
    std::lock_guard<std::mutex> lock(job_mutex);
    job.f = std::move(f);
  }
  // The future is taken before the job is handed over, while no other thread can touch the
  // promise.
  std::future<void> done = job.done.get_future();
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        std::lock_guard<std::mutex> lock(job_mutex);
        job->f();
        job->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  done.wait();
}

// For comparison with RecordingListener::threads, to tell whether callbacks came on the expected
// thread.
inline std::thread::id threadOf(GMainContext* context) {
  std::thread::id id;
  runOn(context, [&] { id = std::this_thread::get_id(); });
  return id;
}

// Waits on a condition with a watchdog, so a broken test fails, not hangs.
class Waiter {
 public:
  // The predicate runs with the mutex held, so it can read the recorded fields directly and must
  // not lock the mutex again. On timeout the result is the predicate's last value.
  template <typename Pred>
  bool waitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, kTimeout, pred);
  }
  // Takes no lock itself. Callers change the fields under the mutex first, so a waiter cannot miss
  // the change between testing its predicate and going to sleep.
  void notify() { cv.notify_all(); }
  std::mutex mutex;
  std::condition_variable cv;
};

// Every callback records its argument and its thread under the mutex, then wakes the waiter. The
// threads list gets one entry per callback of whatever kind, so its positions do not match those
// of the other lists.
class RecordingListener : public ferux::IceConnectionListener, public Waiter {
 public:
  void onPacketReceived(ferux::packetPtr packet) override {
    std::lock_guard<std::mutex> lock(mutex);
    packets.push_back(packet);
    threads.push_back(std::this_thread::get_id());
    notify();
  }
  void onCandidate(const CandidateInfo& candidate, ferux::IceConnection*) override {
    std::lock_guard<std::mutex> lock(mutex);
    candidates.push_back(candidate);
    threads.push_back(std::this_thread::get_id());
    notify();
  }
  void updateIceState(IceState state, ferux::IceConnection*) override {
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(state);
    threads.push_back(std::this_thread::get_id());
    notify();
  }
  // Does not lock: call it from a waitFor predicate or with the mutex held.
  bool hasState(IceState state) { return std::find(states.begin(), states.end(), state) != states.end(); }
  std::vector<ferux::packetPtr> packets;
  std::vector<CandidateInfo> candidates;
  std::vector<IceState> states;
  std::vector<std::thread::id> threads;
};

// The browser's side: a controlling libnice agent.
class NicePeer : public Waiter {
 public:
  // All set-up runs on the context's thread, where the agent also delivers its callbacks. Those
  // carry `this`, so the object must stay at its address. The constructor returns once gathering
  // has been started, not finished; wait for `gathered` before asking for candidates.
  NicePeer(GMainContext* context, unsigned int components) : context_(context), components_(components) {
    runOn(context_, [this] {
      agent_ = nice_agent_new(context_, NICE_COMPATIBILITY_RFC5245);
      // Without UPnP and ICE-TCP, and with loopback as the only local address, gathering stays on
      // this machine and on UDP.
      g_object_set(G_OBJECT(agent_), "controlling-mode", TRUE, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
      NiceAddress loopback;
      nice_address_init(&loopback);
      nice_address_set_from_string(&loopback, "127.0.0.1");
      nice_agent_add_local_address(agent_, &loopback);
      stream_ = nice_agent_add_stream(agent_, components_);
      // Connected before gathering starts, so the signal cannot be missed. The unary plus turns
      // the lambda into a plain function pointer, which G_CALLBACK can cast.
      g_signal_connect(G_OBJECT(agent_), "candidate-gathering-done", G_CALLBACK(+[](NiceAgent*, guint, gpointer self) {
                         auto* peer = static_cast<NicePeer*>(self);
                         std::lock_guard<std::mutex> lock(peer->mutex);
                         peer->gathered = true;
                         peer->notify();
                       }),
                       this);
      for (unsigned int c = 1; c <= components_; ++c) {
        nice_agent_attach_recv(agent_, stream_, c, context_, &NicePeer::onRecv, this);
      }
      // libnice allocates both strings for the caller, so they are copied into the members and
      // then freed.
      gchar* ufrag = nullptr;
      gchar* pwd = nullptr;
      nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd);
      ufrag_ = ufrag;
      pwd_ = pwd;
      g_free(ufrag);
      g_free(pwd);
      nice_agent_gather_candidates(agent_, stream_);
    });
  }
  ~NicePeer() {
    // Released on the context's thread, so no callback can be using this object at the same time.
    // The loop must therefore outlive the peer.
    runOn(context_, [this] { g_object_unref(agent_); });
  }

  static void onRecv(NiceAgent*, guint, guint component, guint len, gchar*, gpointer self) {
    auto* peer = static_cast<NicePeer*>(self);
    std::lock_guard<std::mutex> lock(peer->mutex);
    // Keeps the length but not the bytes: 5 bytes on component 1 are recorded as {1, 5}.
    peer->received.emplace_back(component, len);
    peer->notify();
  }

  // The peer's candidates as a browser would describe them in SDP.
  std::vector<CandidateInfo> candidates(ferux::MediaType media) {
    std::vector<CandidateInfo> result;
    runOn(context_, [&] {
      for (unsigned int c = 1; c <= components_; ++c) {
        // The list and its candidates belong to the caller, so both are freed below once their
        // values have been copied out.
        GSList* list = nice_agent_get_local_candidates(agent_, stream_, c);
        for (GSList* it = list; it; it = it->next) {
          auto* cand = static_cast<NiceCandidate*>(it->data);
          char text[NICE_ADDRESS_STRING_LEN];
          nice_address_to_string(&cand->addr, text);
          CandidateInfo info;
          info.componentId = c;
          info.foundation = cand->foundation;
          info.priority = cand->priority;
          info.hostAddress = text;
          info.hostPort = static_cast<int>(nice_address_get_port(&cand->addr));
          info.hostType = ferux::HOST;
          info.mediaType = media;
          info.username = ufrag_;
          info.password = pwd_;
          result.push_back(info);
        }
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
      }
    });
    return result;
  }

  // Hands the other side's credentials and candidates to the agent, after which it can begin its
  // connectivity checks. Candidates are passed per component, so each round picks out those with a
  // matching componentId.
  void connectTo(const std::string& ufrag, const std::string& pwd, const std::vector<CandidateInfo>& theirs) {
    runOn(context_, [&] {
      nice_agent_set_remote_credentials(agent_, stream_, ufrag.c_str(), pwd.c_str());
      for (unsigned int c = 1; c <= components_; ++c) {
        GSList* list = nullptr;
        for (const CandidateInfo& info : theirs) {
          if (info.componentId != c) continue;
          NiceCandidate* cand = nice_candidate_new(NICE_CANDIDATE_TYPE_HOST);
          nice_address_set_from_string(&cand->addr, info.hostAddress.c_str());
          nice_address_set_port(&cand->addr, static_cast<guint>(info.hostPort));
          // Foundation is a fixed array; g_strlcpy cuts a longer text and still terminates it.
          g_strlcpy(cand->foundation, info.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
          cand->component_id = c;
          cand->stream_id = stream_;
          cand->priority = info.priority;
          cand->transport = NICE_CANDIDATE_TRANSPORT_UDP;
          list = g_slist_append(list, cand);
        }
        nice_agent_set_remote_candidates(agent_, stream_, c, list);
        // The agent keeps its own copies, so the list built here is freed in full.
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
      }
    });
  }

  // Runs on the calling thread, not through runOn. Returns the number of bytes sent, or a negative
  // value on failure.
  int send(unsigned int component, const std::string& bytes) {
    return nice_agent_send(agent_, stream_, component, static_cast<guint>(bytes.size()), bytes.data());
  }

  bool gathered = false;
  std::vector<std::pair<unsigned int, unsigned int>> received;  // component, length
  std::string ufrag_;
  std::string pwd_;

 private:
  GMainContext* context_;
  unsigned int components_;
  NiceAgent* agent_ = nullptr;
  guint stream_ = 0;
};

// Uses the same loopback address as NicePeer, so the two sides have a route to each other. The
// component count should match the peer's.
inline ferux::IceConfig loopbackConfig(unsigned int components) {
  ferux::IceConfig config;
  config.media_type = ferux::VIDEO_TYPE;
  config.transport_name = "video";
  config.connection_id = "conn-1";
  config.ice_components = components;
  config.ip_addresses = {"127.0.0.1"};
  return config;
}

}  // namespace ice_test

#endif  // FERUX_TEST_ICE_ICETESTSUPPORT_H_
