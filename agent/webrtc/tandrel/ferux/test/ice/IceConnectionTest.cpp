/*
 * Checks the state rules that IceConnection keeps itself, without any network. A subclass with
 * empty operations makes the abstract class constructible, and a listener records the states it is
 * told. The tests feed updateIceState directly and compare the final state with what the listener
 * heard.
 */
#include "IceConnection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ferux::IceConnection;
using ferux::IceState;

// The abstract operations are not exercised: only the shared state rules.
class BareIceConnection : public IceConnection {
 public:
  using IceConnection::IceConnection;
  void start() override {}
  bool setRemoteCandidates(const std::vector<ferux::CandidateInfo>&, bool) override { return true; }
  void setRemoteCredentials(const std::string&, const std::string&) override {}
  int sendData(unsigned int, const void*, int) override { return -1; }
  void onData(unsigned int, char*, int) override {}
  ferux::CandidatePair getSelectedPair() override { return {}; }
  void setReceivedLastCandidate(bool) override {}
  void close() override {}
  // Opens the inherited per-component states to the tests.
  const std::map<unsigned int, IceState>& components() const { return comp_state_list_; }
};

class RecordingListener : public ferux::IceConnectionListener {
 public:
  void onPacketReceived(ferux::packetPtr) override {}
  void onCandidate(const ferux::CandidateInfo&, IceConnection*) override {}
  void updateIceState(IceState state, IceConnection*) override { told.push_back(state); }
  std::vector<IceState> told;
};

TEST(IceConnectionTest, StateOnlyRisesAndTheListenerHearsAllButFinished) {
  struct Case {
    std::vector<IceState> changes;
    IceState final_state;
    std::vector<IceState> told;
  };
  using ferux::CANDIDATES_RECEIVED;
  using ferux::FAILED;
  using ferux::FINISHED;
  using ferux::INITIAL;
  using ferux::READY;
  // Each row gives the changes in order, the state left at the end and the states reported. The
  // last row asks for the state the connection already has, which reports nothing.
  const Case cases[] = {
      {{CANDIDATES_RECEIVED, READY}, READY, {CANDIDATES_RECEIVED, READY}},
      {{READY, CANDIDATES_RECEIVED}, READY, {READY}},  // gathering done after READY is refused
      {{READY, FINISHED}, FINISHED, {READY}},          // close tells nobody
      {{FINISHED, FAILED}, FAILED, {FAILED}},          // FINISHED can still fail
      {{FAILED, FINISHED, READY}, FAILED, {FAILED}},   // FAILED is final
      {{INITIAL}, INITIAL, {}},
  };
  // Every row gets a new connection and listener, since a state that only rises could not be reset
  // for the next one.
  for (const Case& c : cases) {
    ferux::IceConfig config;
    config.ice_components = 2;
    BareIceConnection conn(config);
    auto listener = std::make_shared<RecordingListener>();
    conn.setIceListener(listener);
    for (IceState state : c.changes) conn.updateIceState(state);
    EXPECT_EQ(conn.checkIceState(), c.final_state);
    EXPECT_EQ(listener->told, c.told);
  }
}

TEST(IceConnectionTest, ComponentsStartInitialAndAReleasedListenerIsNotCalled) {
  ferux::IceConfig config;
  config.ice_components = 2;
  BareIceConnection conn(config);
  // Components are numbered from 1, so a count of 2 gives the keys 1 and 2.
  EXPECT_EQ(conn.components(), (std::map<unsigned int, IceState>{{1, ferux::INITIAL}, {2, ferux::INITIAL}}));
  {
    // The test's own reference ends with this block, before updateIceState runs. The state must
    // reach READY all the same.
    auto listener = std::make_shared<RecordingListener>();
    conn.setIceListener(listener);
  }
  conn.updateIceState(ferux::READY);
  EXPECT_EQ(conn.checkIceState(), ferux::READY);
  // A value without a name still has to yield a text.
  EXPECT_EQ(conn.iceStateToString(static_cast<IceState>(5)), "unknown");
  EXPECT_EQ(conn.iceStateToString(ferux::CANDIDATES_RECEIVED), "cand_received");
  EXPECT_FALSE(conn.removeRemoteCandidates()) << "nothing removed, so no success";
}

}  // namespace
