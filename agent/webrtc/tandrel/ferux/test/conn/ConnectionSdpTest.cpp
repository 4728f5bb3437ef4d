// The connection's SDP side without a peer: the DTLS role of the answer,
// remote candidates added and removed, the candidate JSON, candidates of an
// unbundled offer, a closed connection ignoring remote SDPs, the transport
// that a second bundled offer replaces, the media directions of the local
// model and the removal of streams with their SSRC entries.
// test-labels: tsan
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "../thread/Watchdog.h"
#include "ConnTestSupport.h"

namespace ferux_test {
namespace {

using ferux::CONN_CANDIDATE;
using ferux::CONN_INITIAL;
using ferux::CONN_SDP_PROCESSED;
using ferux::SdpInfo;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fixture whose tests run real connections from pools_ against SDP text made by a second real
// connection, so no peer or hand-written offer is needed. Recorders are locals of the tests, which
// is why most tests clear the listener before closing: a late event must not reach a recorder that
// has gone out of scope.
class ConnectionSdpTest : public WatchdogTest {
 protected:
  // An offer as a peer connection writes it, with its setup line replaced.
  std::string offerWithSetup(const std::string& setup) {
    EventRecorder events;
    auto offerer = pools_.connection("offerer", false, &events);
    offerer->createOffer(true, true, true);
    // The offer text arrives as the message of the CONN_INITIAL event, not as a result of
    // createOffer.
    std::string offer = events.waitFor(CONN_INITIAL, 1s)->message;
    offerer->setWebRtcConnectionEventListener(nullptr);
    offerer->close();
    const std::string from = "a=setup:actpass";
    const std::string to = "a=setup:" + setup;
    // Each search resumes behind the text just written. With setup "actpass" the replacement
    // equals the searched text, so resuming at the same position would find it again forever.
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
    // Without the event the answer is empty, so a caller that looks for an expected line in it
    // fails there instead of dereferencing null.
    return processed ? processed->message : "";
  }

  // Outlives the connections a test body holds, because the fixture is destroyed only after the
  // body has returned.
  Pools pools_;
};

TEST_F(ConnectionSdpTest, AnswerTakesTheOtherDtlsRoleAndNeverActpass) {
  // An offer of actpass leaves the choice to the answerer, which goes active; a fixed role in the
  // offer forces the opposite one, for example active gives passive.
  const struct {
    const char* remote;
    const char* local;
  } cases[] = {{"actpass", "active"}, {"active", "passive"}, {"passive", "active"}};
  for (const auto& c : cases) {
    EventRecorder events;
    auto connection = pools_.connection("answerer", false, &events);
    const std::string answer = answerTo(connection, events, offerWithSetup(c.remote));
    // The newline in the searched text pins the whole value of the setup line, not just its
    // beginning.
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

  // Applying the offer is what makes the same add call succeed further down; answerTo returns only
  // after the processed event, so the remote model is in place by then.
  answerTo(connection, events, offerWithSetup("actpass"));
  // Takes a new copy of the remote model on each call, so it sees later additions. It matches on
  // the port alone, which is why the two candidates use different ports, 5000 and 5002.
  auto remoteHas = [&](int port) {
    const auto candidates = connection->getRemoteSdpInfoCopy()->getCandidateInfos();
    return std::any_of(candidates.begin(), candidates.end(),
                       [port](const ferux::CandidateInfo& c) { return c.hostPort == port; });
  };
  // The malformed lines are an empty one, one without the prefix, a bare prefix and one cut off
  // after the protocol. Adding and removing must both refuse them.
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
  // The empty line was refused above for "video" and index 1; with an empty mid and index -1 it is
  // accepted, while the matching removal is still refused.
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
    // A candidate counts for a medium only if its index and mid agree. Anything else is listed as
    // the full message, so the comparison below fails and prints it.
    if (e.code != CONN_CANDIDATE) continue;
    seen.push_back(contains(e.message, "\"sdpMLineIndex\":\"1\",\"sdpMid\":\"video\"}")   ? "video"
                   : contains(e.message, "\"sdpMLineIndex\":\"0\",\"sdpMid\":\"audio\"}") ? "audio"
                                                                                          : e.message);
  }
  // A transport may report several candidates, and std::unique drops only adjacent duplicates,
  // hence the sort: video, audio, video becomes audio, video, video and then audio, video.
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
  // No offer has been created yet, so the state is reported without an SDP.
  EXPECT_EQ(first->message, "");
  connection->close();
  // A second close must be harmless and raise no further event.
  connection->close();
  // The call returns true even on a closed connection, so the result proves nothing; the checks
  // below do. The offer comes from a connection with its own recorder and adds nothing to the
  // event count here.
  EXPECT_TRUE(connection->setRemoteSdp(offerWithSetup("actpass"), "s"));
  // The empty task is a barrier: once it has run, work queued before it on this worker has run
  // too.
  onWorker(connection->getWorker(), [] {});
  EXPECT_FALSE(events.waitFor(CONN_SDP_PROCESSED, 200ms));
  EXPECT_EQ(connection->getCurrentState(), ferux::CONN_FINISHED);
  EXPECT_FALSE(connection->getVideoTransport());
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(ConnectionSdpTest, SecondBundledOfferReplacesTheTransportAndClosesTheOldOneOnTheWorker) {
  EventRecorder events;
  auto connection = pools_.connection("c", false, &events);
  ASSERT_TRUE(connection->createOffer(true, true, true));
  // Kept so that the replaced transport can still be queried after the connection has moved on to
  // the second one.
  const auto first = connection->getVideoTransport();
  ASSERT_TRUE(first);

  // The worker is held: a close on this thread would show at once.
  std::promise<void> gate;
  // The future is shared because a lambda holding it must be copyable to fit a std::function. If
  // an assertion leaves the test early, destroying the promise also makes the future ready, so the
  // worker is not stuck.
  connection->getWorker()->task([opened = gate.get_future().share()] { opened.wait(); });
  ASSERT_TRUE(connection->createOffer(true, true, true));
  const auto second = connection->getVideoTransport();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  // A bundled offer uses a single transport, found in the video slot; the audio slot stays empty.
  EXPECT_FALSE(connection->getAudioTransport());
  EXPECT_NE(first->getIceConnection()->checkIceState(), ferux::FINISHED) << "closed off the worker";
  gate.set_value();

  // Queued behind the held task and the close of the old transport, so both have finished when
  // these checks run.
  onWorker(connection->getWorker(), [&] {
    EXPECT_EQ(first->getTransportState(), TRANSPORT_FINISHED);
    EXPECT_EQ(first->getIceConnection()->checkIceState(), ferux::FINISHED);
    EXPECT_NE(second->getTransportState(), TRANSPORT_FINISHED);
  });
  // Each offer was raised with the state; the second names the new
  // transport's credentials only.
  std::vector<std::string> offers;
  for (const Event& e : events.events()) {
    if (e.code == CONN_INITIAL) offers.push_back(e.message);
  }
  ASSERT_EQ(offers.size(), 2u);
  // The trailing newline keeps a ufrag that merely begins with this one from matching.
  const std::string old_ufrag = "a=ice-ufrag:" + first->getIceConnection()->getLocalUsername() + "\n";
  const std::string new_ufrag = "a=ice-ufrag:" + second->getIceConnection()->getLocalUsername() + "\n";
  EXPECT_TRUE(contains(offers[0], old_ufrag)) << offers[0];
  EXPECT_TRUE(contains(offers[1], new_ufrag)) << offers[1];
  EXPECT_FALSE(contains(offers[1], old_ufrag)) << offers[1];
  connection->setWebRtcConnectionEventListener(nullptr);
  connection->close();
  onWorker(connection->getWorker(), [] {});
}

// Each medium's direction follows its own SSRC maps: receive only when only
// the remote one has entries, send only when only the local one has.
TEST_F(ConnectionSdpTest, LocalSdpInfoTakesEachMediumsDirectionFromItsSsrcMaps) {
  using ferux::RECVONLY;
  using ferux::SENDONLY;
  using ferux::SENDRECV;
  struct Case {
    bool local_audio, remote_audio, local_video, remote_video;
    ferux::StreamDirection audio, video;
  };
  // The first two rows give audio and video opposite directions, so mixing up the media would
  // show. The last two cover the remaining combinations: entries on both sides or on neither give
  // SENDRECV.
  const Case cases[] = {
      {false, true, true, false, RECVONLY, SENDONLY},
      {true, false, false, true, SENDONLY, RECVONLY},
      {false, false, true, true, SENDRECV, SENDRECV},
      {true, true, false, false, SENDRECV, SENDRECV},
  };
  EventRecorder events;
  auto connection = pools_.connection("c", false, &events);
  // Clears both maps first so that no entry of the previous case survives.
  auto setLocalMaps = [&](bool audio, bool video) {
    connection->withLocalSdpInfo([&](SdpInfo& local) {
      local.audio_ssrc_map.clear();
      local.video_ssrc_map.clear();
      if (audio) local.audio_ssrc_map["l"] = 1;
      if (video) local.video_ssrc_map["l"] = {2};
    });
  };
  size_t processed = 0;
  for (const Case& c : cases) {
    // A remote SDP takes the local maps as they are when it is applied.
    setLocalMaps(c.remote_audio, c.remote_video);
    connection->setRemoteSdpInfo(std::make_shared<SdpInfo>(testCodecs()), "s");
    // The count is cumulative over the loop, so the n-th case waits for n events. The wait must
    // precede the next change of the local maps, or the remote model could pick up the wrong ones.
    ASSERT_TRUE(events.waitCount(CONN_SDP_PROCESSED, ++processed));
    setLocalMaps(c.local_audio, c.local_video);
    // Called for its effect, not its result: it updates the directions in the stored model, which
    // are read right after.
    connection->getLocalSdpInfo();
    connection->withLocalSdpInfo([&](SdpInfo& local) {
      EXPECT_EQ(local.audioDirection, c.audio) << c.local_audio << c.remote_audio;
      EXPECT_EQ(local.videoDirection, c.video) << c.local_video << c.remote_video;
    });
  }
  connection->setWebRtcConnectionEventListener(nullptr);
  connection->close();
}

TEST_F(ConnectionSdpTest, RemoveMediaStreamDropsEveryStreamOfTheIdWithItsSsrcEntries) {
  auto connection = pools_.connection("c", false, nullptr);
  std::vector<std::shared_ptr<ferux::MediaStream>> streams;
  // Two streams share the id "a" but have different labels, so a removal that stops at the first
  // match would be noticed.
  for (const auto& [id, label] : {std::pair{"a", "la1"}, {"b", "lb"}, {"a", "la2"}}) {
    streams.push_back(std::make_shared<ferux::MediaStream>(connection->getWorker(), connection, id, label, false));
    connection->addMediaStream(streams.back());
  }
  connection->withLocalSdpInfo([](SdpInfo& local) {
    // The maps are keyed by label while removal goes by id. The entry "x" belongs to no stream and
    // must survive.
    local.audio_ssrc_map = {{"la1", 1}, {"lb", 2}, {"la2", 3}, {"x", 4}};
    local.video_ssrc_map = {{"la1", {5}}, {"lb", {6}}, {"la2", {7}}};
  });
  // Reads the list on the worker, behind any add or remove already queued there.
  auto ids = [&] {
    return onWorker(connection->getWorker(), [&] {
      std::vector<std::string> listed;
      connection->forEachMediaStream([&](const auto& stream) { listed.push_back(stream->getId()); });
      return listed;
    });
  };
  auto labels = [&] {
    std::vector<std::string> audio, video;
    connection->withLocalSdpInfo([&](SdpInfo& local) {
      for (const auto& entry : local.audio_ssrc_map) audio.push_back(entry.first);
      for (const auto& entry : local.video_ssrc_map) video.push_back(entry.first);
    });
    return std::pair{audio, video};
  };

  // An unknown id must leave both the streams and the SSRC entries untouched.
  connection->removeMediaStream("nobody");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(labels().first.size(), 4u);

  connection->removeMediaStream("a");
  EXPECT_EQ(ids(), (std::vector<std::string>{"b"}));
  const auto [audio, video] = labels();
  EXPECT_EQ(audio, (std::vector<std::string>{"lb", "x"}));
  EXPECT_EQ(video, (std::vector<std::string>{"lb"}));

  // The vector still owns the removed streams as well, so all three are closed here.
  for (const auto& stream : streams) stream->close();
  connection->close();
  onWorker(connection->getWorker(), [] {});
}

}  // namespace
}  // namespace ferux_test
