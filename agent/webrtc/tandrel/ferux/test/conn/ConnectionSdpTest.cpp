// The connection's SDP side without a peer: the DTLS role of the answer,
// remote candidates added and removed, the candidate JSON, candidates of an
// unbundled offer, and a closed connection ignoring remote SDPs.
// test-labels: tsan
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../thread/Watchdog.h"
#include "ConnTestSupport.h"

namespace ferux_test {
namespace {

using ferux::CONN_CANDIDATE;
using ferux::CONN_INITIAL;
using ferux::CONN_SDP_PROCESSED;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ConnectionSdpTest : public WatchdogTest {
 protected:
  // An offer as a peer connection writes it, with its setup line replaced.
  std::string offerWithSetup(const std::string& setup) {
    EventRecorder events;
    auto offerer = pools_.connection("offerer", false, &events);
    offerer->createOffer(true, true, true);
    std::string offer = events.waitFor(CONN_INITIAL, 1s)->message;
    offerer->setWebRtcConnectionEventListener(nullptr);
    offerer->close();
    const std::string from = "a=setup:actpass";
    const std::string to = "a=setup:" + setup;
    for (size_t at = offer.find(from); at != std::string::npos; at = offer.find(from, at + to.size())) {
      offer.replace(at, from.size(), to);
    }
    return offer;
  }

  // The local SDP after `offer` was applied.
  std::string answerTo(const std::shared_ptr<ferux::WebRtcConnection>& connection, EventRecorder& events,
                       const std::string& offer) {
    connection->setRemoteSdp(offer, "s");
    auto processed = events.waitFor(CONN_SDP_PROCESSED);
    return processed ? processed->message : "";
  }

  Pools pools_;
};

TEST_F(ConnectionSdpTest, AnswerTakesTheOtherDtlsRoleAndNeverActpass) {
  const struct {
    const char* remote;
    const char* local;
  } cases[] = {{"actpass", "active"}, {"active", "passive"}, {"passive", "active"}};
  for (const auto& c : cases) {
    EventRecorder events;
    auto connection = pools_.connection("answerer", false, &events);
    const std::string answer = answerTo(connection, events, offerWithSetup(c.remote));
    EXPECT_TRUE(contains(answer, std::string("a=setup:") + c.local + "\n")) << c.remote << "\n" << answer;
    EXPECT_FALSE(contains(answer, "a=setup:actpass")) << c.remote;
    connection->setWebRtcConnectionEventListener(nullptr);
    connection->close();
  }
}

TEST_F(ConnectionSdpTest, RemoteCandidatesAreAddedByLineAndTheirRemovalIsRefused) {
  EventRecorder events;
  auto connection = pools_.connection("c", false, &events);
  const std::string line = "a=candidate:7 1 udp 2015364095 127.0.0.1 5000 typ host";
  // No transport yet.
  EXPECT_FALSE(connection->addRemoteCandidate("video", 1, line));
  EXPECT_FALSE(connection->removeRemoteCandidate("video", 1, line));

  answerTo(connection, events, offerWithSetup("actpass"));
  auto remoteHas = [&](int port) {
    const auto candidates = connection->getRemoteSdpInfoCopy()->getCandidateInfos();
    return std::any_of(candidates.begin(), candidates.end(),
                       [port](const ferux::CandidateInfo& c) { return c.hostPort == port; });
  };
  for (const char* bad : {"", "garbage", "a=candidate:", "a=candidate:7 1 udp"}) {
    EXPECT_FALSE(connection->addRemoteCandidate("video", 1, bad)) << bad;
    EXPECT_FALSE(connection->removeRemoteCandidate("video", 1, bad)) << bad;
  }
  EXPECT_TRUE(connection->addRemoteCandidate("video", 1, line));
  EXPECT_TRUE(connection->addRemoteCandidate("audio", 0, "a=candidate:8 1 udp 2015364095 127.0.0.1 5002 typ host"));
  EXPECT_TRUE(remoteHas(5000));
  EXPECT_TRUE(remoteHas(5002));
  // libnice 0.1.21 cannot drop remote candidates: the removal says so and
  // changes nothing, the model included.
  EXPECT_FALSE(connection->removeRemoteCandidate("video", 1, line));
  EXPECT_TRUE(remoteHas(5000));
  EXPECT_TRUE(remoteHas(5002));
  EXPECT_FALSE(connection->removeRemoteCandidate("", -1, ""));
  EXPECT_TRUE(connection->addRemoteCandidate("", -1, ""));
  connection->setWebRtcConnectionEventListener(nullptr);
  connection->close();
}

TEST_F(ConnectionSdpTest, UnbundledOfferTricklesEachCandidateUnderItsTransport) {
  EventRecorder events;
  auto connection = pools_.connection("c", true, &events);
  connection->createOffer(true, true, false);
  // The JSON: keys in order, every value a string.
  EXPECT_EQ(connection->getJSONCandidate("video", "a=candidate:x"),
            "{\"candidate\":\"a=candidate:x\",\"sdpMLineIndex\":\"1\",\"sdpMid\":\"video\"}");
  // The local model is reached under the lock while the IO worker adds candidates.
  connection->withLocalSdpInfo([](ferux::SdpInfo& local) { local.audio_ssrc_map["x"] = 5; });
  EXPECT_EQ(connection->getJSONCandidate("audio", "a=candidate:y"),
            "{\"candidate\":\"a=candidate:y\",\"sdpMLineIndex\":\"0\",\"sdpMid\":\"audio\"}");
  ASSERT_TRUE(events.waitCount(CONN_CANDIDATE, 2));  // one per transport
  std::vector<std::string> seen;
  for (const Event& e : events.events()) {
    if (e.code != CONN_CANDIDATE) continue;
    seen.push_back(contains(e.message, "\"sdpMLineIndex\":\"1\",\"sdpMid\":\"video\"}") ? "video"
                   : contains(e.message, "\"sdpMLineIndex\":\"0\",\"sdpMid\":\"audio\"}") ? "audio"
                                                                                          : e.message);
  }
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"audio", "video"}));
  connection->setWebRtcConnectionEventListener(nullptr);
  connection->close();
}

TEST_F(ConnectionSdpTest, InitReportsTheStateAndAClosedConnectionIgnoresRemoteSdps) {
  EventRecorder events;
  auto connection = pools_.connection("c", false, &events);
  EXPECT_TRUE(connection->init());
  auto first = events.waitFor(CONN_INITIAL, 1s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->message, "");
  connection->close();
  connection->close();
  EXPECT_TRUE(connection->setRemoteSdp(offerWithSetup("actpass"), "s"));
  onWorker(connection->getWorker(), [] {});
  EXPECT_FALSE(events.waitFor(CONN_SDP_PROCESSED, 200ms));
  EXPECT_EQ(connection->getCurrentState(), ferux::CONN_FINISHED);
  EXPECT_FALSE(connection->getVideoTransport());
  EXPECT_EQ(events.events().size(), 1u);
}

}  // namespace
}  // namespace ferux_test
