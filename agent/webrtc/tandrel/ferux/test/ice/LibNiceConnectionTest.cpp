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

#include "../thread/Watchdog.h"
#include "IceTestSupport.h"
#include "lib/LibNiceInterfaceImpl.h"

namespace {

using namespace std::chrono_literals;
using namespace ice_test;
using ferux::CandidateInfo;
using ferux::IceState;

// Takes an ICE connection through its life, from gathering through READY to FINISHED or FAILED,
// and checks what the listener, the peer and libnice see of it. The fixture gives each side a
// started worker, and connect() swaps candidates and credentials until our side is READY. Results
// arrive on worker threads, so the tests wait with waitFor and take the listener's mutex around
// most reads. Tests that must see or tune the calls into libnice pass a RecordingLibNice to the
// constructor instead of using create(). The last test has a fixture of its own and races creation
// against the closing of the IO worker.
class LibNiceConnectionTest : public ::testing::TestWithParam<unsigned int> {
 protected:
  void SetUp() override {
    ours_worker_ = startedIoWorker();
    peer_worker_ = startedIoWorker();
    listener_ = std::make_shared<RecordingListener>();
  }
  void TearDown() override {
    // Both agents go before the workers whose main contexts they run on. In tests that never call
    // connect() the two pointers are null and the resets do nothing.
    conn_.reset();
    peer_.reset();
    ours_worker_->close();
    peer_worker_->close();
  }

  // Starts both sides and exchanges candidates and credentials.
  void connect(unsigned int components) {
    // create() hands back a raw pointer, which conn_ owns from here on.
    conn_.reset(ferux::LibNiceConnection::create(loopbackConfig(components), ours_worker_));
    // Set before start(), so that no state or candidate from gathering is missed.
    conn_->setIceListener(listener_);
    conn_->start();
    peer_ = std::make_unique<NicePeer>(peer_worker_->getMainContext(), components);
    // A failing ASSERT_ returns without a value, so this helper has to be void. Both sides finish
    // gathering before anything is exchanged, so each hands over its whole candidate list.
    ASSERT_TRUE(listener_->waitFor([&] { return listener_->hasState(ferux::CANDIDATES_RECEIVED); }));
    ASSERT_TRUE(peer_->waitFor([&] { return peer_->gathered; }));
    conn_->setRemoteCredentials(peer_->ufrag_, peer_->pwd_);
    ASSERT_TRUE(conn_->setRemoteCandidates(peer_->candidates(ferux::VIDEO_TYPE), false));
    std::vector<CandidateInfo> ours;
    {
      // The list is copied under the lock and the lock released before connectTo(), so the
      // listener is not held up while the peer starts its checks.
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
  // Compares the whole history: a repeated state or an extra one in between fails the test as well
  // as a wrong order.
  EXPECT_EQ(listener_->states, (std::vector<IceState>{ferux::CANDIDATES_RECEIVED, ferux::READY}));

  {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    // Without this an empty list would pass the loop below unchecked.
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
      // Only one address is in use, so a component has a single candidate: with two components,
      // one entry carries componentId 1 and one carries 2.
      EXPECT_EQ(std::count_if(listener_->candidates.begin(), listener_->candidates.end(),
                              [&](const CandidateInfo& c) { return c.componentId == comp; }),
                1)
          << comp;
    }
  }

  for (unsigned int comp = 1; comp <= components; ++comp) {
    // The length tells the components apart: component 1 sends 101 bytes, component 2 sends 102.
    std::string bytes(100 + comp, 'x');
    EXPECT_EQ(conn_->sendData(comp, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  }
  ASSERT_TRUE(peer_->waitFor([&] { return peer_->received.size() == components; }));
  for (unsigned int comp = 1; comp <= components; ++comp) {
    // Relies on arrival in the order sent: entry 0 is (1, 101) and entry 1 is (2, 102).
    EXPECT_EQ(peer_->received[comp - 1], std::make_pair(comp, 100 + comp));
  }

  // 1500 bytes fit a packet record; 1501 do not and are dropped.
  ASSERT_EQ(peer_->send(1, std::string(1501, 'b')), 1501);
  // Sent after the oversized datagram, so its arrival shows that the earlier one has had its turn.
  ASSERT_EQ(peer_->send(1, std::string(1500, 'a')), 1500);
  ASSERT_TRUE(listener_->waitFor([&] { return !listener_->packets.empty(); }));
  // Leaves time for a packet that should have been dropped to turn up before the count is taken.
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    ASSERT_EQ(listener_->packets.size(), 1u);
    EXPECT_EQ(listener_->packets[0]->length, 1500);
    EXPECT_EQ(listener_->packets[0]->comp, 1);
    // The last byte of the payload, which shows that the copy was not cut short.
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

// Runs the TEST_P body once per value; with 2 its loops also cover the second component.
INSTANTIATE_TEST_SUITE_P(Components, LibNiceConnectionTest, ::testing::Values(1u, 2u));

// TEST_F on a parameterised fixture runs once and has no parameter, so GetParam() must not be
// called here; connect() gets its count directly.
TEST_F(LibNiceConnectionTest, CloseStopsDeliveryWhileDatagramsFlow) {
  connect(1);
  // Atomic because the flood thread reads it while the test thread clears it.
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    while (flooding) {
      peer_->send(1, std::string(200, 'f'));
      std::this_thread::sleep_for(200us);
    }
  });
  // More than 20 packets recorded means that close() meets a running stream and not its first
  // datagram.
  ASSERT_TRUE(listener_->waitFor([&] { return listener_->packets.size() > 20; }));
  conn_->close();
  size_t after_close;
  {
    // Counted only once close() has returned. A delivery still under way after that would raise
    // the number and fail the comparison at the end.
    std::lock_guard<std::mutex> lock(listener_->mutex);
    after_close = listener_->packets.size();
  }
  EXPECT_EQ(conn_->checkIceState(), ferux::FINISHED);
  EXPECT_EQ(conn_->sendData(1, "x", 1), -1);
  std::this_thread::sleep_for(50ms);
  conn_.reset();  // destroyed at once, while the peer still sends
  std::this_thread::sleep_for(50ms);
  flooding = false;
  // The thread uses peer_ and the local flag by reference, so it must end before either goes away.
  flood.join();
  std::lock_guard<std::mutex> lock(listener_->mutex);
  EXPECT_EQ(listener_->packets.size(), after_close);
}

TEST_F(LibNiceConnectionTest, StartAndCloseRaces) {
  for (int i = 0; i < 20; ++i) {
    // Nothing waits for gathering here, so close() may meet the start at any stage, over twenty
    // rounds.
    std::unique_ptr<ferux::LibNiceConnection> conn(ferux::LibNiceConnection::create(loopbackConfig(1), ours_worker_));
    conn->setIceListener(listener_);
    conn->start();
    // Odd rounds close twice, to show that a repeated close() is harmless: i = 1 makes both calls,
    // i = 0 only the next one.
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
  // Makes sure the agent exists and has gathered before its worker is taken away.
  ASSERT_TRUE(listener_->waitFor([&] { return listener_->hasState(ferux::CANDIDATES_RECEIVED); }));
  // The reverse of the order in TearDown(): the worker closes first, then the connection is closed
  // and destroyed without it.
  ours_worker_->close();
  conn->close();
  conn.reset();
}

// Records what reaches libnice, and shortens the connectivity-check timers.
class RecordingLibNice : public ferux::LibNiceInterfaceImpl {
 public:
  // Builds the real agent, then sets its STUN timers before the connection gets to use it: 50 ms
  // to the first retransmission and a limit of 2. g_object_set takes variable arguments, so the
  // values must be unsigned as the properties are, and the null ends the list.
  NiceAgent* NiceAgentNew(GMainContext* context) override {
    NiceAgent* agent = LibNiceInterfaceImpl::NiceAgentNew(context);
    g_object_set(G_OBJECT(agent), "stun-initial-timeout", 50u, "stun-max-retransmissions", 2u, nullptr);
    return agent;
  }
  // Notes the component once per call, even for an empty list, and the foundations in list order,
  // then passes everything on unchanged.
  int NiceAgentSetRemoteCandidates(NiceAgent* agent, unsigned int stream, unsigned int component,
                                   const GSList* candidates) override {
    remote_components.push_back(component);
    for (const GSList* it = candidates; it; it = it->next) {
      // Copied into a std::string, so the record does not depend on the candidate list after the
      // call.
      remote_foundations.push_back(static_cast<NiceCandidate*>(it->data)->foundation);
    }
    return LibNiceInterfaceImpl::NiceAgentSetRemoteCandidates(agent, stream, component, candidates);
  }
  // Records which components get a relay; the call still reaches libnice.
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
  // The same for every candidate, so the order seen at libnice comes from the list and not from
  // priorities.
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
  // Uses the constructor directly, since create() has no parameter here for the recording libnice.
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
  // Of the eight candidates A, B and C remain. The others drop out for component 2, audio media,
  // an IPv6 address, port 0 and a .local name.
  EXPECT_EQ(libnice->remote_foundations, (std::vector<std::string>{"C", "B", "A"}));
  // Only the foundations are cleared; remote_components goes on counting over all three calls.
  libnice->remote_foundations.clear();
  EXPECT_TRUE(conn.setRemoteCandidates(candidates, true));  // bundle: other media too
  // With bundle the audio candidate stays, in its place in the reversed list between C and B. The
  // other four are still dropped.
  EXPECT_EQ(libnice->remote_foundations, (std::vector<std::string>{"C", "audio", "B", "A"}));
  // An empty list is accepted once started, while before start() it returns false and finishes the
  // connection.
  EXPECT_TRUE(conn.setRemoteCandidates({}, false));
  // One entry for each of the three calls, the empty one included, and none for component 2.
  EXPECT_EQ(libnice->remote_components, (std::vector<unsigned int>{1, 1, 1}));
  // Relay details are set for both components, although remote candidates go to component 1 alone.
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
  // Set before the candidate is handed over, so the connection already knows that no more will
  // come when the checks time out.
  conn.setReceivedLastCandidate(true);
  // Nothing answers on this port: every check times out.
  ASSERT_TRUE(conn.setRemoteCandidates({remote("dead", "127.0.0.1", 9, 1, ferux::VIDEO_TYPE)}, false));
  // The shortened timers of RecordingLibNice bring this state on quickly.
  ASSERT_TRUE(listener_->waitFor([&] { return listener_->hasState(ferux::FAILED); }));
  EXPECT_EQ(conn.checkIceState(), ferux::FAILED);
  conn.close();
  // close() keeps FAILED and does not replace it with FINISHED, so the reason for the end stays
  // readable.
  EXPECT_EQ(conn.checkIceState(), ferux::FAILED);
}

class LibNiceConnectionMadeWhileClosingTest : public ferux_test::WatchdogTest {};

// A transport makes its ICE connection on the connection's worker while the
// script thread may be closing the IO pool: the connection takes the IO
// worker's context in one step, or none once it is closed, and starts and
// closes cleanly either way. ThreadSanitizer watches the two threads meet.
TEST_F(LibNiceConnectionMadeWhileClosingTest, TakesTheContextOrNone) {
  // Each round has a new worker, and the threads may interleave differently every time.
  for (int round = 0; round < 20; ++round) {
    auto io_worker = startedIoWorker();
    // Holds back the closing until the first connection is made, so that one is created on an open
    // worker. The other four meet the close at any point.
    std::promise<void> first_made;
    std::thread maker([io_worker, &first_made] {
      for (int i = 0; i < 5; ++i) {
        std::unique_ptr<ferux::LibNiceConnection> conn(ferux::LibNiceConnection::create(loopbackConfig(1), io_worker));
        // A promise can be set only once; a second set_value() would throw.
        if (i == 0) first_made.set_value();
        conn->start();
        conn->close();
        // Started before the IO worker closed: finished by close; after: it
        // failed at start, and close leaves that state.
        const ferux::IceState state = conn->checkIceState();
        EXPECT_TRUE(state == ferux::FINISHED || state == ferux::FAILED) << state;
      }
    });
    first_made.get_future().wait();
    io_worker->close();
    // Joined within the round, because the thread holds first_made by reference.
    maker.join();
  }
}

}  // namespace
