// Two connections back to back over real libnice agents, DTLS and SRTP on
// 127.0.0.1: A makes a bundled offer, B answers it, A takes the answer, and
// both must reach CONN_READY with the event sequences the script layer
// relies on, and with every logger at TRACE, no message carries either
// side's ICE password. Then the failures: a tampered fingerprint and an SDP
// that does not parse, and close after either.
// test-labels: tsan
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../LogCapture.h"
#include "../thread/Watchdog.h"
#include "ConnTestSupport.h"

namespace ferux_test {
namespace {

using ferux::CONN_CANDIDATE;
using ferux::CONN_FAILED;
using ferux::CONN_FINISHED;
using ferux::CONN_GATHERED;
using ferux::CONN_INITIAL;
using ferux::CONN_READY;
using ferux::CONN_SDP_PROCESSED;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string toCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The values of every "a=ice-pwd:" line of a description.
std::vector<std::string> icePasswords(const std::string& sdp) {
  const std::string tag = "a=ice-pwd:";
  std::vector<std::string> found;
  for (size_t at = sdp.find(tag); at != std::string::npos; at = sdp.find(tag, at + 1)) {
    const size_t from = at + tag.size();
    found.push_back(sdp.substr(from, sdp.find_first_of("\r\n", from) - from));
  }
  return found;
}

// Pulls a JSON string value out of the flat candidate JSON.
std::string jsonValue(const std::string& json, const std::string& key) {
  const std::string open = "\"" + key + "\":\"";
  const size_t start = json.find(open);
  if (start == std::string::npos) return "";
  const size_t from = start + open.size();
  return json.substr(from, json.find('"', from) - from);
}

// One side: a connection with one stream and a feedback sink on it.
struct Side {
  Side(Pools& pools, const std::string& id, bool trickle, const std::string& stream_id, bool publisher) {
    connection = pools.connection(id, trickle, &events);
    stream = std::make_shared<ferux::MediaStream>(connection->getWorker(), connection, stream_id, "label-" + stream_id,
                                                  publisher);
    stream->setFeedbackSink(&feedback);
    connection->addMediaStream(stream);
    onWorker(connection->getWorker(), [] {});  // added before any offer
  }
  ~Side() {
    // The script layer clears the listener before letting go.
    connection->setWebRtcConnectionEventListener(nullptr);
    if (stream) stream->close();
    connection->close();
    onWorker(connection->getWorker(), [] {});
  }

  EventRecorder events;
  FeedbackRecorder feedback;
  std::shared_ptr<ferux::WebRtcConnection> connection;
  std::shared_ptr<ferux::MediaStream> stream;
};

// Hands every candidate `from` trickled to `to`.
void trickle(Side& from, Side& to) {
  for (const Event& e : from.events.events()) {
    if (e.code != CONN_CANDIDATE) continue;
    const std::string mid = jsonValue(e.message, "sdpMid");
    const int index = std::stoi(jsonValue(e.message, "sdpMLineIndex"));
    EXPECT_TRUE(to.connection->addRemoteCandidate(mid, index, jsonValue(e.message, "candidate"))) << e.message;
  }
}

// One set of pools for the whole binary.
Pools* pools_ = nullptr;

class PoolsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { pools_ = new Pools(); }
  void TearDown() override {
    delete pools_;
    pools_ = nullptr;
  }
};
const auto* const kPoolsEnvironment = ::testing::AddGlobalTestEnvironment(new PoolsEnvironment);

struct PairCase;
class ConnectionPairTest : public WatchdogTest, public ::testing::WithParamInterface<PairCase> {};

struct PairCase {
  bool trickle;
  bool bundle;
};

TEST_P(ConnectionPairTest, OfferAnswerReachReadyWithTheEventSequences) {
  const bool trickled = GetParam().trickle;
  const bool bundled = GetParam().bundle;
  const ferux::EveryLogCapture logs;
  Side a(*pools_, "A", trickled, "sub", false);
  Side b(*pools_, "B", trickled, "pub", true);

  ASSERT_TRUE(a.connection->init());
  ASSERT_TRUE(a.connection->createOffer(true, true, bundled));
  // The offer event may come after the first trickled candidates.
  ASSERT_TRUE(a.events.waitCount(CONN_INITIAL, 2, 1s));
  auto offer_event = a.events.waitFor(CONN_INITIAL, 1s, 1);
  ASSERT_TRUE(offer_event);
  std::string offer = offer_event->message;
  EXPECT_TRUE(contains(offer, "a=setup:actpass")) << offer;
  EXPECT_EQ(contains(offer, "a=group:BUNDLE"), bundled) << offer;

  if (trickled) {
    // Candidates found before any answer are announced: bundled, for each
    // offered medium, audio first; else under their transport's medium.
    auto first = a.events.waitFor(CONN_CANDIDATE);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message.find("{\"candidate\":\"a=candidate:"), 0u) << first->message;
    if (bundled) {
      EXPECT_TRUE(contains(first->message, "\",\"sdpMLineIndex\":\"0\",\"sdpMid\":\"audio\"}")) << first->message;
    }
    EXPECT_TRUE(a.events.waitCount(CONN_CANDIDATE, 2));  // bundled: its "video" twin
  } else {
    auto gathered = a.events.waitFor(CONN_GATHERED);
    ASSERT_TRUE(gathered);
    offer = gathered->message;
    EXPECT_TRUE(contains(offer, "a=candidate:")) << offer;
  }

  // A browser sends CRLF text: the fingerprint's CR must not reach the transport.
  ASSERT_TRUE(b.connection->setRemoteSdp(trickled ? toCrlf(offer) : offer, "pub"));
  auto processed_b = b.events.waitFor(CONN_SDP_PROCESSED);
  ASSERT_TRUE(processed_b);
  EXPECT_EQ(processed_b->stream_id, "pub");
  std::string answer = processed_b->message;
  if (!trickled) {
    auto gathered = b.events.waitFor(CONN_GATHERED);
    ASSERT_TRUE(gathered);
    answer = gathered->message;
  }
  EXPECT_TRUE(contains(answer, "a=setup:active")) << answer;
  EXPECT_FALSE(contains(answer, "a=setup:actpass")) << answer;

  EXPECT_EQ(contains(answer, "a=group:BUNDLE"), bundled) << answer;
  ASSERT_TRUE(a.connection->setRemoteSdp(answer, "sub"));
  auto processed_a = a.events.waitFor(CONN_SDP_PROCESSED);
  ASSERT_TRUE(processed_a);
  EXPECT_EQ(processed_a->stream_id, "sub");
  if (trickled) {
    ASSERT_TRUE(b.events.waitFor(CONN_CANDIDATE));
    trickle(a, b);
    trickle(b, a);
    EXPECT_TRUE(a.connection->addRemoteCandidate("", -1, ""));
    EXPECT_TRUE(b.connection->addRemoteCandidate("", -1, ""));
  }

  ASSERT_TRUE(a.events.waitFor(CONN_READY)) << "A never ready";
  ASSERT_TRUE(b.events.waitFor(CONN_READY)) << "B never ready";
  EXPECT_EQ(a.connection->getCurrentState(), CONN_READY);
  EXPECT_EQ(b.connection->getCurrentState(), CONN_READY);

  // The state events carry no stream id; READY has no message.
  for (Side* side : {&a, &b}) {
    for (const Event& e : side->events.events()) {
      if (e.code != CONN_SDP_PROCESSED) {
        EXPECT_EQ(e.stream_id, "") << e.code;
      }
      if (e.code == CONN_READY) {
        EXPECT_EQ(e.message, "");
      }
    }
  }
  if (trickled) {
    EXPECT_EQ(a.events.codes(), (std::vector<int>{CONN_INITIAL, CONN_INITIAL, CONN_SDP_PROCESSED, CONN_READY}));
    EXPECT_EQ(b.events.codes(), (std::vector<int>{CONN_SDP_PROCESSED, CONN_READY}));
    // Bundled, every candidate is announced as an audio and video pair;
    // unbundled, once, under the medium of its transport. The m-line index
    // always matches the mid.
    for (Side* side : {&a, &b}) {
      std::vector<std::string> mids;
      for (const Event& e : side->events.events()) {
        if (e.code != CONN_CANDIDATE) continue;
        mids.push_back(jsonValue(e.message, "sdpMid"));
        EXPECT_EQ(jsonValue(e.message, "sdpMLineIndex"), mids.back() == "audio" ? "0" : "1") << e.message;
      }
      ASSERT_FALSE(mids.empty());
      if (bundled) {
        ASSERT_EQ(mids.size() % 2, 0u);
        for (size_t i = 0; i < mids.size(); i += 2) {
          EXPECT_EQ(mids[i], "audio");
          EXPECT_EQ(mids[i + 1], "video");
        }
      } else {
        EXPECT_TRUE(std::count(mids.begin(), mids.end(), "audio") > 0 &&
                    std::count(mids.begin(), mids.end(), "video") > 0);
      }
    }
  } else {
    EXPECT_EQ(a.events.codes(true),
              (std::vector<int>{CONN_INITIAL, CONN_INITIAL, CONN_GATHERED, CONN_SDP_PROCESSED, CONN_READY}));
    // B's answer is processed while its agent gathers: either may come first.
    std::vector<int> b_codes = b.events.codes(true);
    ASSERT_EQ(b_codes.size(), 3u);
    EXPECT_EQ(b_codes.back(), CONN_READY);
    std::sort(b_codes.begin(), b_codes.end());
    EXPECT_EQ(b_codes, (std::vector<int>{CONN_GATHERED, CONN_READY, CONN_SDP_PROCESSED}));
  }

  // Each stream has its remote SDP and its pipeline, and once ready the
  // browser's candidate type and a key-frame request from the stream.
  for (Side* side : {&a, &b}) {
    auto stream = side->stream;
    onWorker(stream->getWorker(), [&] {
      ASSERT_TRUE(stream->getRemoteSdpInfo());
      EXPECT_TRUE(stream->getRemoteSdpInfo()->hasAudio);
      EXPECT_TRUE(stream->getRemoteSdpInfo()->hasVideo);
      EXPECT_TRUE(stream->isRunning());
      EXPECT_EQ(stream->isBundle(), bundled);
      EXPECT_TRUE(stream->isAudioEnabled() && stream->isVideoEnabled());
      // Unbundled, B gets none of A's offered candidates (they arrive
      // before its agents gathered): it learns A from A's checks.
      const bool learned = side == &b && !bundled && !trickled;
      const std::string stats = stream->getStats()->getStats();
      const std::string type = learned ? "peerReflexive" : "host";
      EXPECT_TRUE(contains(
          stats, "\"" + std::to_string(stream->getVideoSinkSSRC()) + "\":{\"clientHostType\":\"" + type + "\"}"))
          << stats;
    });
    const auto pli = side->feedback.packets();
    ASSERT_EQ(pli.size(), 1u);
    ASSERT_EQ(pli[0].size(), 12u);
    EXPECT_EQ(pli[0][1], 206);
  }
  // The answerer's stream label is in no local SSRC map, so it takes the
  // defaults; the offerer's finds the sink SSRCs its offer put there.
  EXPECT_EQ(b.stream->getVideoSourceSSRCList(), std::vector<uint32_t>{ferux::kDefaultVideoSinkSSRC});
  EXPECT_EQ(b.stream->getAudioSourceSSRC(), ferux::kDefaultAudioSinkSSRC);
  EXPECT_EQ(a.stream->getVideoSourceSSRC(), a.stream->getVideoSinkSSRC());

  // The whole road so far, logged at TRACE, names neither password.
  std::vector<std::string> passwords = icePasswords(offer);
  const std::vector<std::string> answered = icePasswords(answer);
  passwords.insert(passwords.end(), answered.begin(), answered.end());
  ASSERT_EQ(passwords.size(), 4u);                                    // one per m-line of each side
  EXPECT_FALSE(logs.containing("Discovered New Candidate").empty());  // the capture works
  for (const std::string& password : passwords) {
    ASSERT_GE(password.size(), 16u) << password;  // not a text that other words could contain
    EXPECT_EQ(logs.containing(password), std::vector<std::string>{}) << password;
  }

  // Close: CONN_FINISHED, and no event for it.
  const size_t before = a.events.events().size();
  a.connection->close();
  onWorker(a.connection->getWorker(), [] {});
  EXPECT_EQ(a.connection->getCurrentState(), CONN_FINISHED);
  EXPECT_EQ(a.events.events().size(), before);
  auto transport = a.connection->getVideoTransport();
  ASSERT_TRUE(transport);
  EXPECT_EQ(onWorker(a.connection->getWorker(), [&] { return transport->getTransportState(); }), TRANSPORT_FINISHED);
}

INSTANTIATE_TEST_SUITE_P(Candidates, ConnectionPairTest,
                         ::testing::Values(PairCase{false, true}, PairCase{true, true}, PairCase{false, false},
                                           PairCase{true, false}),
                         [](const ::testing::TestParamInfo<PairCase>& info) {
                           return std::string(info.param.trickle ? "trickle" : "noTrickle") +
                                  (info.param.bundle ? "Bundle" : "TwoTransports");
                         });

class ConnectionFailureTest : public WatchdogTest {};

TEST_F(ConnectionFailureTest, TamperedFingerprintFailsAndNeverGetsReady) {
  Side a(*pools_, "A", false, "sub", false);
  Side b(*pools_, "B", false, "pub", true);
  a.connection->createOffer(true, true, true);
  auto gathered = a.events.waitFor(CONN_GATHERED);
  ASSERT_TRUE(gathered);
  std::string offer = gathered->message;
  // One hex digit changed in every fingerprint line of the offer.
  const std::string tag = "a=fingerprint:sha-256 ";
  int tampered = 0;
  for (size_t at = offer.find(tag); at != std::string::npos; at = offer.find(tag, at + 1), ++tampered) {
    char& digit = offer[at + tag.size()];
    digit = digit == 'A' ? 'B' : 'A';
  }
  ASSERT_GT(tampered, 0);

  b.connection->setRemoteSdp(offer, "pub");
  auto b_gathered = b.events.waitFor(CONN_GATHERED);
  ASSERT_TRUE(b_gathered);
  a.connection->setRemoteSdp(b_gathered->message, "sub");

  auto failed = b.events.waitFor(CONN_FAILED, 30s);
  ASSERT_TRUE(failed);
  // The failure carries the remote SDP.
  EXPECT_TRUE(contains(failed->message, "a=fingerprint:sha-256 ")) << failed->message;
  EXPECT_EQ(b.connection->getCurrentState(), CONN_FAILED);
  EXPECT_FALSE(b.events.waitFor(CONN_READY, 1s));

  // Close after the failure still lets go of the transports and the streams;
  // the state stays failed.
  b.connection->close();
  auto transport = b.connection->getVideoTransport();
  ASSERT_TRUE(transport);
  EXPECT_EQ(onWorker(b.connection->getWorker(), [&] { return transport->getTransportState(); }), TRANSPORT_FINISHED);
  EXPECT_EQ(b.connection->getCurrentState(), CONN_FAILED);
  EXPECT_EQ(b.stream.use_count(), 1) << "the connection still holds its stream";
}

TEST_F(ConnectionFailureTest, UnparseableRemoteSdpFailsTheConnectionWithAMessage) {
  Side b(*pools_, "B", false, "pub", true);
  b.connection->setRemoteSdp("this is not an SDP\r\n", "pub");
  auto failed = b.events.waitFor(CONN_FAILED);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Remote SDP could not be parsed");
  EXPECT_EQ(b.connection->getCurrentState(), CONN_FAILED);
  EXPECT_FALSE(b.events.waitFor(CONN_SDP_PROCESSED, 200ms));
  EXPECT_FALSE(b.connection->getVideoTransport());
  // Nothing reached the stream.
  EXPECT_FALSE(onWorker(b.stream->getWorker(), [&] { return b.stream->isPipelineInitialized(); }));
  // A later valid SDP is ignored: the connection no longer sends.
  Side a(*pools_, "A", false, "sub", false);
  a.connection->createOffer(true, true, true);
  b.connection->setRemoteSdp(a.events.waitFor(CONN_INITIAL, 1s, 0)->message, "pub");
  EXPECT_FALSE(b.events.waitFor(CONN_SDP_PROCESSED, 300ms));
}

}  // namespace
}  // namespace ferux_test
