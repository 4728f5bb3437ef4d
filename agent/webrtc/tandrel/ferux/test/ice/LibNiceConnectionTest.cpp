// test-labels: tsan
// Our controlled ICE connection against a real, controlling libnice agent,
// both on 127.0.0.1 only, each on an IO worker of its own.
#include "LibNiceConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/LibNiceInterfaceImpl.h"
#include "thread/IOWorker.h"

namespace {

using namespace std::chrono_literals;
using ferux::CandidateInfo;
using ferux::IceState;

constexpr auto kTimeout = 10s;

std::shared_ptr<ferux::IOWorker> startedIoWorker() {
  auto worker = std::make_shared<ferux::IOWorker>();
  auto started = std::make_shared<std::promise<void>>();
  worker->start(started);
  started->get_future().wait();
  return worker;
}

// Runs `f` on the thread of `context` and waits for it. The job is handed
// over under a mutex so that ThreadSanitizer sees the hand-off, which GLib's
// own queue does not show it.
std::mutex job_mutex;  // made before any IO thread, so its lock orders them

struct Job {
  std::function<void()> f;
  std::promise<void> done;
};

void runOn(GMainContext* context, std::function<void()> f) {
  Job job;
  {
    std::lock_guard<std::mutex> lock(job_mutex);
    job.f = std::move(f);
  }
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

std::thread::id threadOf(GMainContext* context) {
  std::thread::id id;
  runOn(context, [&] { id = std::this_thread::get_id(); });
  return id;
}

// Waits on a condition with a watchdog, so a broken test fails, not hangs.
class Waiter {
 public:
  template <typename Pred>
  bool waitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, kTimeout, pred);
  }
  void notify() { cv.notify_all(); }
  std::mutex mutex;
  std::condition_variable cv;
};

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
  bool hasState(IceState state) {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  std::vector<ferux::packetPtr> packets;
  std::vector<CandidateInfo> candidates;
  std::vector<IceState> states;
  std::vector<std::thread::id> threads;
};

// The browser's side: a controlling libnice agent.
class NicePeer : public Waiter {
 public:
  NicePeer(GMainContext* context, unsigned int components) : context_(context), components_(components) {
    runOn(context_, [this] {
      agent_ = nice_agent_new(context_, NICE_COMPATIBILITY_RFC5245);
      g_object_set(G_OBJECT(agent_), "controlling-mode", TRUE, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
      NiceAddress loopback;
      nice_address_init(&loopback);
      nice_address_set_from_string(&loopback, "127.0.0.1");
      nice_agent_add_local_address(agent_, &loopback);
      stream_ = nice_agent_add_stream(agent_, components_);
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
    runOn(context_, [this] { g_object_unref(agent_); });
  }

  static void onRecv(NiceAgent*, guint, guint component, guint len, gchar*, gpointer self) {
    auto* peer = static_cast<NicePeer*>(self);
    std::lock_guard<std::mutex> lock(peer->mutex);
    peer->received.emplace_back(component, len);
    peer->notify();
  }

  // The peer's candidates as a browser would describe them in SDP.
  std::vector<CandidateInfo> candidates(ferux::MediaType media) {
    std::vector<CandidateInfo> result;
    runOn(context_, [&] {
      for (unsigned int c = 1; c <= components_; ++c) {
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
          g_strlcpy(cand->foundation, info.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
          cand->component_id = c;
          cand->stream_id = stream_;
          cand->priority = info.priority;
          cand->transport = NICE_CANDIDATE_TRANSPORT_UDP;
          list = g_slist_append(list, cand);
        }
        nice_agent_set_remote_candidates(agent_, stream_, c, list);
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
      }
    });
  }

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

ferux::IceConfig loopbackConfig(unsigned int components) {
  ferux::IceConfig config;
  config.media_type = ferux::VIDEO_TYPE;
  config.transport_name = "video";
  config.connection_id = "conn-1";
  config.ice_components = components;
  config.ip_addresses = {"127.0.0.1"};
  return config;
}

class LibNiceConnectionTest : public ::testing::TestWithParam<unsigned int> {
 protected:
  void SetUp() override {
    ours_worker_ = startedIoWorker();
    peer_worker_ = startedIoWorker();
    listener_ = std::make_shared<RecordingListener>();
  }
  void TearDown() override {
    conn_.reset();
    peer_.reset();
    ours_worker_->close();
    peer_worker_->close();
  }

  // Starts both sides and exchanges candidates and credentials.
  void connect(unsigned int components) {
    conn_.reset(ferux::LibNiceConnection::create(loopbackConfig(components), ours_worker_));
    conn_->setIceListener(listener_);
    conn_->start();
    peer_ = std::make_unique<NicePeer>(peer_worker_->getMainContext(), components);
    ASSERT_TRUE(listener_->waitFor([&] { return listener_->hasState(ferux::CANDIDATES_RECEIVED); }));
    ASSERT_TRUE(peer_->waitFor([&] { return peer_->gathered; }));
    conn_->setRemoteCredentials(peer_->ufrag_, peer_->pwd_);
    ASSERT_TRUE(conn_->setRemoteCandidates(peer_->candidates(ferux::VIDEO_TYPE), false));
    std::vector<CandidateInfo> ours;
    {
      std::lock_guard<std::mutex> lock(listener_->mutex);
      ours = listener_->candidates;
    }
    peer_->connectTo(conn_->getLocalUsername(), conn_->getLocalPassword(), ours);
    ASSERT_TRUE(listener_->waitFor([&] { return listener_->hasState(ferux::READY); }));
  }

  std::shared_ptr<ferux::IOWorker> ours_worker_;
  std::shared_ptr<ferux::IOWorker> peer_worker_;
  std::shared_ptr<RecordingListener> listener_;
  std::unique_ptr<ferux::LibNiceConnection> conn_;
  std::unique_ptr<NicePeer> peer_;
};

TEST_P(LibNiceConnectionTest, ReachesReadyAndCarriesDatagramsBothWays) {
  const unsigned int components = GetParam();
  connect(components);
  EXPECT_EQ(listener_->states, (std::vector<IceState>{ferux::CANDIDATES_RECEIVED, ferux::READY}));

  {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    ASSERT_FALSE(listener_->candidates.empty());
    for (const CandidateInfo& c : listener_->candidates) {
      EXPECT_EQ(c.hostAddress, "127.0.0.1");
      EXPECT_NE(c.hostPort, 0);
      EXPECT_EQ(c.netProtocol, "udp");
      EXPECT_EQ(c.transProtocol, "video");
      EXPECT_EQ(c.mediaType, ferux::VIDEO_TYPE);
      EXPECT_EQ(c.username, conn_->getLocalUsername());
    }
    // Every local candidate of every component is reported once.
    for (unsigned int comp = 1; comp <= components; ++comp) {
      EXPECT_EQ(std::count_if(listener_->candidates.begin(), listener_->candidates.end(),
                              [&](const CandidateInfo& c) { return c.componentId == comp; }),
                1)
          << comp;
    }
  }

  for (unsigned int comp = 1; comp <= components; ++comp) {
    std::string bytes(100 + comp, 'x');
    EXPECT_EQ(conn_->sendData(comp, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  }
  ASSERT_TRUE(peer_->waitFor([&] { return peer_->received.size() == components; }));
  for (unsigned int comp = 1; comp <= components; ++comp) {
    EXPECT_EQ(peer_->received[comp - 1], std::make_pair(comp, 100 + comp));
  }

  // 1500 bytes fit a packet record; 1501 do not and are dropped.
  ASSERT_EQ(peer_->send(1, std::string(1501, 'b')), 1501);
  ASSERT_EQ(peer_->send(1, std::string(1500, 'a')), 1500);
  ASSERT_TRUE(listener_->waitFor([&] { return !listener_->packets.empty(); }));
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    ASSERT_EQ(listener_->packets.size(), 1u);
    EXPECT_EQ(listener_->packets[0]->length, 1500);
    EXPECT_EQ(listener_->packets[0]->comp, 1);
    EXPECT_EQ(listener_->packets[0]->data[1499], 'a');
  }

  ferux::CandidatePair pair = conn_->getSelectedPair();
  EXPECT_EQ(pair.feruxCandidateIp, "127.0.0.1");
  EXPECT_EQ(pair.clientCandidateIp, "127.0.0.1");
  EXPECT_NE(pair.feruxCandidatePort, 0);
  EXPECT_EQ(pair.feruxHostType, "host");

  // Every listener call came on our IO worker's thread.
  const std::thread::id io_thread = threadOf(ours_worker_->getMainContext());
  std::lock_guard<std::mutex> lock(listener_->mutex);
  for (std::thread::id id : listener_->threads) EXPECT_EQ(id, io_thread);
}

INSTANTIATE_TEST_SUITE_P(Components, LibNiceConnectionTest, ::testing::Values(1u, 2u));

TEST_F(LibNiceConnectionTest, CloseStopsDeliveryWhileDatagramsFlow) {
  connect(1);
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    while (flooding) {
      peer_->send(1, std::string(200, 'f'));
      std::this_thread::sleep_for(200us);
    }
  });
  ASSERT_TRUE(listener_->waitFor([&] { return listener_->packets.size() > 20; }));
  conn_->close();
  size_t after_close;
  {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    after_close = listener_->packets.size();
  }
  EXPECT_EQ(conn_->checkIceState(), ferux::FINISHED);
  EXPECT_EQ(conn_->sendData(1, "x", 1), -1);
  std::this_thread::sleep_for(50ms);
  conn_.reset();  // destroyed at once, while the peer still sends
  std::this_thread::sleep_for(50ms);
  flooding = false;
  flood.join();
  std::lock_guard<std::mutex> lock(listener_->mutex);
  EXPECT_EQ(listener_->packets.size(), after_close);
}

TEST_F(LibNiceConnectionTest, StartAndCloseRaces) {
  for (int i = 0; i < 20; ++i) {
    std::unique_ptr<ferux::LibNiceConnection> conn(ferux::LibNiceConnection::create(loopbackConfig(1), ours_worker_));
    conn->setIceListener(listener_);
    conn->start();
    if (i % 2) conn->close();
    conn->close();
    conn->start();  // closed: no second agent
    EXPECT_EQ(conn->checkIceState(), ferux::FINISHED);
  }
  // Remote candidates before start close the connection.
  std::unique_ptr<ferux::LibNiceConnection> conn(ferux::LibNiceConnection::create(loopbackConfig(1), ours_worker_));
  EXPECT_FALSE(conn->setRemoteCandidates({}, false));
  EXPECT_EQ(conn->checkIceState(), ferux::FINISHED);
}

TEST_F(LibNiceConnectionTest, ConnectionOutlivingItsIoWorkerIsSafe) {
  std::unique_ptr<ferux::LibNiceConnection> conn(ferux::LibNiceConnection::create(loopbackConfig(1), ours_worker_));
  conn->setIceListener(listener_);
  conn->start();
  ASSERT_TRUE(listener_->waitFor([&] { return listener_->hasState(ferux::CANDIDATES_RECEIVED); }));
  ours_worker_->close();
  conn->close();
  conn.reset();
}

// Records what reaches libnice, and shortens the connectivity-check timers.
class RecordingLibNice : public ferux::LibNiceInterfaceImpl {
 public:
  NiceAgent* NiceAgentNew(GMainContext* context) override {
    NiceAgent* agent = LibNiceInterfaceImpl::NiceAgentNew(context);
    g_object_set(G_OBJECT(agent), "stun-initial-timeout", 50u, "stun-max-retransmissions", 2u, nullptr);
    return agent;
  }
  int NiceAgentSetRemoteCandidates(NiceAgent* agent, unsigned int stream, unsigned int component,
                                   const GSList* candidates) override {
    remote_components.push_back(component);
    for (const GSList* it = candidates; it; it = it->next) {
      remote_foundations.push_back(static_cast<NiceCandidate*>(it->data)->foundation);
    }
    return LibNiceInterfaceImpl::NiceAgentSetRemoteCandidates(agent, stream, component, candidates);
  }
  bool NiceAgentSetRelayInfo(NiceAgent* agent, unsigned int stream, unsigned int component, const char* server,
                             unsigned int port, const char* user, const char* pass) override {
    relay_components.push_back(component);
    return LibNiceInterfaceImpl::NiceAgentSetRelayInfo(agent, stream, component, server, port, user, pass);
  }
  std::vector<unsigned int> remote_components;
  std::vector<std::string> remote_foundations;
  std::vector<unsigned int> relay_components;
};

CandidateInfo remote(const char* foundation, const char* address, int port, unsigned int component,
                     ferux::MediaType media) {
  CandidateInfo info;
  info.foundation = foundation;
  info.hostAddress = address;
  info.hostPort = port;
  info.componentId = component;
  info.mediaType = media;
  info.priority = 100;
  return info;
}

TEST_F(LibNiceConnectionTest, RemoteCandidatesAreFilteredAndReachLibniceInReverseOrder) {
  auto libnice = std::make_shared<RecordingLibNice>();
  ferux::IceConfig config = loopbackConfig(2);
  config.turn_server = "127.0.0.1";
  config.turn_port = 3478;
  config.turn_username = "user";
  config.turn_pass = "secret";
  ferux::LibNiceConnection conn(libnice, config, ours_worker_);
  conn.start();
  const std::vector<CandidateInfo> candidates = {
      remote("A", "127.0.0.1", 5000, 1, ferux::VIDEO_TYPE),
      remote("B", "127.0.0.1", 5001, 1, ferux::VIDEO_TYPE),
      remote("rtcp", "127.0.0.1", 5002, 2, ferux::VIDEO_TYPE),
      remote("audio", "127.0.0.1", 5003, 1, ferux::AUDIO_TYPE),
      remote("v6", "::1", 5004, 1, ferux::VIDEO_TYPE),
      remote("port0", "127.0.0.1", 0, 1, ferux::VIDEO_TYPE),
      remote("mdns", "2f1c5d1e-93a4-4b1e-9d3f-1a2b3c4d5e6f.local", 5005, 1, ferux::VIDEO_TYPE),
      remote("C", "127.0.0.1", 5006, 1, ferux::VIDEO_TYPE),
  };
  EXPECT_TRUE(conn.setRemoteCandidates(candidates, false));
  EXPECT_EQ(libnice->remote_foundations, (std::vector<std::string>{"C", "B", "A"}));
  libnice->remote_foundations.clear();
  EXPECT_TRUE(conn.setRemoteCandidates(candidates, true));  // bundle: other media too
  EXPECT_EQ(libnice->remote_foundations, (std::vector<std::string>{"C", "audio", "B", "A"}));
  EXPECT_TRUE(conn.setRemoteCandidates({}, false));
  EXPECT_EQ(libnice->remote_components, (std::vector<unsigned int>{1, 1, 1}));
  EXPECT_EQ(libnice->relay_components, (std::vector<unsigned int>{1, 2}));
  conn.close();
}

TEST_F(LibNiceConnectionTest, FailsWhenChecksFailAfterTheLastCandidate) {
  auto libnice = std::make_shared<RecordingLibNice>();
  ferux::LibNiceConnection conn(libnice, loopbackConfig(1), ours_worker_);
  conn.setIceListener(listener_);
  conn.start();
  ASSERT_TRUE(listener_->waitFor([&] { return listener_->hasState(ferux::CANDIDATES_RECEIVED); }));
  conn.setRemoteCredentials("ufrag", "passwordpasswordpassword");
  conn.setReceivedLastCandidate(true);
  // Nothing answers on this port: every check times out.
  ASSERT_TRUE(conn.setRemoteCandidates({remote("dead", "127.0.0.1", 9, 1, ferux::VIDEO_TYPE)}, false));
  ASSERT_TRUE(listener_->waitFor([&] { return listener_->hasState(ferux::FAILED); }));
  EXPECT_EQ(conn.checkIceState(), ferux::FAILED);
  conn.close();
  EXPECT_EQ(conn.checkIceState(), ferux::FAILED);
}

}  // namespace
