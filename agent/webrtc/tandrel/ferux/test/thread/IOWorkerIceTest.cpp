// test-labels: tsan
// Two real libnice agents, each on its own IO worker, connect over 127.0.0.1
// and pass one datagram each way. Every libnice callback must arrive on the
// thread of the IO worker whose context the agent was made on.
#include <gtest/gtest.h>

#include <nice/agent.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LoopCall.h"
#include "Watchdog.h"
#include "thread/IOThreadPool.h"

namespace {

using namespace std::chrono_literals;
using ferux::IOWorker;

// Callers capture locals by reference and read the results on the next line, so this must not
// return before f has run on the worker's loop.
void runOn(IOWorker& io_worker, std::function<void()> f) {
  ferux_test::runOnLoop(io_worker.getMainContext(), std::move(f));
}

// One agent and what its callbacks saw. Written on its IO worker's thread,
// read by the test under the mutex.
class Peer {
 public:
  Peer(std::shared_ptr<IOWorker> io_worker, bool controlling) : io_worker_(std::move(io_worker)) {
    // All setup runs on the loop's own thread, so the agent is never touched from two threads. The
    // ASSERT macros need a function returning void, which this lambda is and a constructor is not.
    runOn(*io_worker_, [this, controlling] {
      // Only code already running on the loop can learn its thread id; noteCallback compares every
      // later callback with it.
      loop_thread_ = std::this_thread::get_id();
      agent_ = nice_agent_new(io_worker_->getMainContext(), NICE_COMPATIBILITY_RFC5245);
      g_object_set(agent_, "upnp", FALSE, "ice-tcp", FALSE, "controlling-mode", controlling ? TRUE : FALSE, nullptr);
      NiceAddress loopback;
      nice_address_init(&loopback);
      ASSERT_TRUE(nice_address_set_from_string(&loopback, "127.0.0.1"));
      // Naming a local address keeps libnice from gathering on the machine's other interfaces;
      // sendOfferTo checks that this held.
      ASSERT_TRUE(nice_agent_add_local_address(agent_, &loopback));
      // The handlers are connected before gathering starts, because a signal emitted earlier would
      // be lost and waitFor would run into its timeout.
      g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(onGatheringDone), this);
      g_signal_connect(agent_, "component-state-changed", G_CALLBACK(onStateChanged), this);
      stream_ = nice_agent_add_stream(agent_, 1);
      // libnice returns 0 when it cannot add a stream; valid ids start at 1.
      ASSERT_NE(stream_, 0u);
      nice_agent_attach_recv(agent_, stream_, 1, io_worker_->getMainContext(), onReceive, this);
      // With host candidates only, gathering may finish inside this call.
      ASSERT_TRUE(nice_agent_gather_candidates(agent_, stream_));
    });
  }

  // Detaching and releasing on the loop thread means no callback can be running at that moment
  // with a pointer to this object. The worker must still be running, or the call has no loop to
  // run on.
  ~Peer() {
    runOn(*io_worker_, [this] {
      nice_agent_attach_recv(agent_, stream_, 1, io_worker_->getMainContext(), nullptr, nullptr);
      g_object_unref(agent_);
    });
  }

  // Hands this agent's credentials and candidates to `remote`.
  void sendOfferTo(Peer& remote) {
    // The getters hand over ownership of both strings and of the candidate list. They are read on
    // this agent's thread, set on the remote's thread, and freed only after that second call has
    // returned.
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    GSList* candidates = nullptr;
    runOn(*io_worker_, [&] {
      nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd);
      candidates = nice_agent_get_local_candidates(agent_, stream_, 1);
    });
    ASSERT_NE(candidates, nullptr);
    for (GSList* item = candidates; item != nullptr; item = item->next) {
      gchar address[NICE_ADDRESS_STRING_LEN];
      nice_address_to_string(&static_cast<NiceCandidate*>(item->data)->addr, address);
      EXPECT_STREQ(address, "127.0.0.1") << "a candidate off loopback";
    }
    runOn(*remote.io_worker_, [&] {
      nice_agent_set_remote_credentials(remote.agent_, remote.stream_, ufrag, pwd);
      nice_agent_set_remote_candidates(remote.agent_, remote.stream_, 1, candidates);
    });
    g_free(ufrag);
    g_free(pwd);
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  }

  void send(const std::string& text) {
    // The start value of -1 can never equal a text length, so a send that did not happen fails the
    // check below.
    gint sent = -1;
    runOn(*io_worker_, [&] { sent = nice_agent_send(agent_, stream_, 1, text.size(), text.data()); });
    EXPECT_EQ(sent, static_cast<gint>(text.size()));
  }

  // The condition runs with mutex_ held, so it may read the fields directly but must not lock
  // again. It is tested before the first wait, so an event that came earlier is not missed. After
  // 20 seconds the result is whatever the condition says then.
  bool waitFor(std::function<bool()> condition) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 20s, condition);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool gathered_ = false;
  bool ready_ = false;
  bool failed_ = false;
  std::string received_;
  int callbacks_ = 0;
  int callbacks_off_thread_ = 0;

 private:
  // Every libnice callback passes through here. The update runs under the lock, together with the
  // thread check, and the waiters are notified after the lock is released, so a woken test thread
  // does not block on it at once.
  void noteCallback(const std::function<void()>& update) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++callbacks_;
      // A wrong thread is only counted here; the test checks the total at the end, on its own
      // thread.
      if (std::this_thread::get_id() != loop_thread_) ++callbacks_off_thread_;
      update();
    }
    changed_.notify_all();
  }

  static void onGatheringDone(NiceAgent*, guint, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    peer->noteCallback([peer] { peer->gathered_ = true; });
  }

  static void onStateChanged(NiceAgent*, guint, guint, guint state, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    // Both flags stay set once raised, so a later state change cannot undo what a waiter is
    // looking for. Other states only add to the callback count.
    peer->noteCallback([peer, state] {
      if (state == NICE_COMPONENT_STATE_READY) peer->ready_ = true;
      if (state == NICE_COMPONENT_STATE_FAILED) peer->failed_ = true;
    });
  }

  static void onReceive(NiceAgent*, guint, guint, guint length, gchar* bytes, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    // The length is passed on because the payload is bytes, not a terminated string. Each datagram
    // replaces the one before.
    peer->noteCallback([peer, bytes, length] { peer->received_.assign(bytes, length); });
  }

  // Shared ownership keeps the worker object alive until the destructor has released the agent on
  // it.
  std::shared_ptr<IOWorker> io_worker_;
  std::thread::id loop_thread_;  // written before any callback can run
  NiceAgent* agent_ = nullptr;
  guint stream_ = 0;
};

class IOWorkerIceTest : public ferux_test::WatchdogTest {};

TEST_F(IOWorkerIceTest, TwoAgentsOnTwoIOWorkersConnectAndExchangeDatagrams) {
  ferux::IOThreadPool pool(2);
  pool.start();
  auto first_worker = pool.getLessUsedIOWorker();
  auto second_worker = pool.getLessUsedIOWorker();
  // With both agents on one worker, the thread check could not tell their loops apart.
  ASSERT_NE(first_worker, second_worker);
  {
    // The peers live in an inner scope so that they are destroyed while the pool still runs; their
    // destructors need the workers' loops.
    Peer controlling(first_worker, true);
    Peer controlled(second_worker, false);
    // Both sides finish gathering before anything is exchanged, so each candidate list is complete
    // when it is handed over.
    ASSERT_TRUE(controlling.waitFor([&] { return controlling.gathered_; }));
    ASSERT_TRUE(controlled.waitFor([&] { return controlled.gathered_; }));
    controlling.sendOfferTo(controlled);
    controlled.sendOfferTo(controlling);

    // Waiting for failure as well ends the wait as soon as ICE gives up, instead of after the full
    // 20 seconds.
    ASSERT_TRUE(controlling.waitFor([&] { return controlling.ready_ || controlling.failed_; }));
    ASSERT_TRUE(controlled.waitFor([&] { return controlled.ready_ || controlled.failed_; }));
    ASSERT_TRUE(controlling.ready_);
    ASSERT_TRUE(controlled.ready_);

    controlling.send("ping");
    ASSERT_TRUE(controlled.waitFor([&] { return !controlled.received_.empty(); }));
    controlled.send("pong");
    ASSERT_TRUE(controlling.waitFor([&] { return !controlling.received_.empty(); }));

    for (Peer* peer : {&controlling, &controlled}) {
      std::lock_guard<std::mutex> lock(peer->mutex_);
      // Three is the least a working peer can see: gathering done, the ready state and one
      // datagram.
      EXPECT_GT(peer->callbacks_, 2);
      EXPECT_EQ(peer->callbacks_off_thread_, 0);
    }
    EXPECT_EQ(controlled.received_, "ping");
    EXPECT_EQ(controlling.received_, "pong");
  }
  pool.close();
}

}  // namespace
