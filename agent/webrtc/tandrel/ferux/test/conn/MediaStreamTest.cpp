// The media stream core on a real worker: remote SDP and source SSRCs, the
// pipeline built once, close, statistics answers, transport information,
// the log text read while metadata changes it, events, key-frame requests
// and sink SSRCs.
// test-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../thread/Watchdog.h"
#include "ConnTestSupport.h"

namespace ferux_test {
namespace {

using ferux::MediaStream;
using ferux::SdpInfo;

// Each test drives one media stream on a pool worker and compares what it reports with exact
// values. Calls that belong on the worker go through run(), which hands back the function's result
// and so has finished when it returns. close() and setMetadata() are called from the test thread
// and leave work for the worker, so a run() follows them before their effect is checked.
class MediaStreamTest : public WatchdogTest {
 protected:
  // The null connection leaves the stream on its own. "label" is the key the tests use in the
  // SDP's SSRC maps; entries under another key are not this stream's.
  std::shared_ptr<MediaStream> makeStream(bool publisher = false) {
    return std::make_shared<MediaStream>(pools_.worker(), nullptr, "stream", "label", publisher);
  }

  // Leaves both SSRC maps empty; a test that needs source SSRCs adds them before handing the SDP
  // over.
  static std::shared_ptr<SdpInfo> sdp(bool audio, bool video, bool bundle) {
    auto info = std::make_shared<SdpInfo>(testCodecs());
    info->hasAudio = audio;
    info->hasVideo = video;
    info->isBundle = bundle;
    return info;
  }

  // Because the call waits for f, a lambda may capture the test's locals by reference.
  template <typename F>
  auto run(const std::shared_ptr<MediaStream>& stream, F f) {
    return onWorker(stream->getWorker(), std::move(f));
  }

  Pools pools_;
};

TEST_F(MediaStreamTest, RemoteSdpGivesSourceSsrcsByLabel) {
  // The two has_ flags tell a map without the label from one whose entry is an empty list or 0,
  // which a value alone could not express.
  struct Case {
    const char* name;
    bool has_video_entry;
    std::vector<uint32_t> video;
    bool has_audio_entry;
    uint32_t audio;
    std::vector<uint32_t> want_video;
    uint32_t want_audio;
  };
  // A missing entry, an empty list and a lone 0 all give the default SSRC. A longer list is taken
  // whole even when it starts with 0, so {0, 7} stays {0, 7}.
  const Case cases[] = {
      {"no entries", false, {}, false, 0, {ferux::kDefaultVideoSinkSSRC}, ferux::kDefaultAudioSinkSSRC},
      {"zero list", true, {0}, true, 0, {ferux::kDefaultVideoSinkSSRC}, ferux::kDefaultAudioSinkSSRC},
      {"empty list", true, {}, false, 0, {ferux::kDefaultVideoSinkSSRC}, ferux::kDefaultAudioSinkSSRC},
      {"longer list from 0", true, {0, 7}, true, 9, {0, 7}, 9},
      {"simulcast", true, {5, 6, 8}, true, 3, {5, 6, 8}, 3},
  };
  for (const Case& c : cases) {
    auto stream = makeStream();
    auto remote = sdp(true, true, true);
    if (c.has_video_entry) remote->video_ssrc_map["label"] = c.video;
    if (c.has_audio_entry) remote->audio_ssrc_map["label"] = c.audio;
    // 1234 is in no expected list, so a lookup that ignored the label would show up here.
    remote->video_ssrc_map["other"] = {1234};
    EXPECT_TRUE(run(stream, [&] { return stream->setRemoteSdp(remote); }));
    EXPECT_EQ(stream->getVideoSourceSSRCList(), c.want_video) << c.name;
    EXPECT_EQ(stream->getAudioSourceSSRC(), c.want_audio) << c.name;
  }
}

// The first SDP has video only with BUNDLE, the second audio only without it. Every flag differs,
// so one taken from the second SDP would fail a check, while the source SSRCs do follow the
// second: {11} becomes {12, 13}.
TEST_F(MediaStreamTest, FirstRemoteSdpBuildsThePipelineAndLaterOnesKeepItsFlags) {
  auto stream = makeStream(true);
  auto first = sdp(false, true, true);
  first->video_ssrc_map["label"] = {11};
  run(stream, [&] {
    EXPECT_FALSE(stream->isPipelineInitialized());
    stream->setRemoteSdp(first);
  });
  // Kept to compare by pointer later: a rebuilt pipeline would be another object.
  auto pipeline = stream->getPipeline();
  run(stream, [&] {
    EXPECT_TRUE(stream->isRunning());
    EXPECT_TRUE(stream->isVideoEnabled());
    EXPECT_FALSE(stream->isAudioEnabled());
    EXPECT_TRUE(stream->isBundle());
    // The stream keeps its own copy, and is a service of its pipeline.
    EXPECT_NE(stream->getRemoteSdpInfo(), first);
    EXPECT_EQ(pipeline->getService<MediaStream>(), stream);
    const std::string summary = stream->getLogStats()->getStats();
    EXPECT_NE(summary.find("\"isPublisher\":1"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"streamId\":\"stream\""), std::string::npos) << summary;
    // The last of the sixteen layer counters is already there at 0, before any layer statistics
    // arrive.
    EXPECT_NE(summary.find("\"SL3TL3\":0"), std::string::npos) << summary;
  });

  auto second = sdp(true, false, false);
  second->video_ssrc_map["label"] = {12, 13};
  second->audio_ssrc_map["label"] = 14;
  run(stream, [&] { stream->setRemoteSdp(second); });
  run(stream, [&] {
    EXPECT_EQ(stream->getPipeline(), pipeline);
    EXPECT_TRUE(stream->isVideoEnabled());
    EXPECT_FALSE(stream->isAudioEnabled());
    EXPECT_TRUE(stream->isBundle());
  });
  EXPECT_EQ(stream->getVideoSourceSSRCList(), (std::vector<uint32_t>{12, 13}));
  EXPECT_EQ(stream->getAudioSourceSSRC(), 14u);
}

TEST_F(MediaStreamTest, NullSdpAndSdpAfterCloseChangeNothing) {
  auto stream = makeStream();
  // The result is true although nothing is stored, so it does not tell whether an SDP was applied.
  EXPECT_TRUE(run(stream, [&] { return stream->setRemoteSdp(nullptr); }));
  EXPECT_FALSE(stream->getRemoteSdpInfo());

  stream->close();
  stream->close();  // the second does nothing more
  auto remote = sdp(true, true, false);
  remote->audio_ssrc_map["label"] = 77;
  EXPECT_TRUE(run(stream, [&] { return stream->setRemoteSdp(remote); }));
  run(stream, [&] {
    EXPECT_FALSE(stream->getRemoteSdpInfo());
    EXPECT_FALSE(stream->isPipelineInitialized());
  });
  // 77 would appear here if an SDP arriving after close were still read for its SSRCs.
  EXPECT_EQ(stream->getAudioSourceSSRC(), 0u);
}

TEST_F(MediaStreamTest, CloseLetsGoOfSinksPipelineAndConnection) {
  EventRecorder events;
  auto connection = pools_.connection("c", false, &events);
  auto stream = std::make_shared<MediaStream>(connection->getWorker(), connection, "s", "l", false);
  FeedbackRecorder feedback;
  stream->setFeedbackSink(&feedback);
  EXPECT_EQ(stream->getCurrentState(), ferux::CONN_INITIAL);
  run(stream, [&] { stream->setRemoteSdp(sdp(true, true, true)); });
  // Counted after the pipeline is built, so the drop by exactly one below is the reference that
  // close gives up.
  const long before = connection.use_count();

  stream->close();
  run(stream, [&] {
    EXPECT_FALSE(stream->getPipeline());
    EXPECT_FALSE(stream->isRunning());
    // Runs after close has done its work; a sink pointer still held would put a packet into the
    // recorder.
    stream->sendPLIToFeedback();  // no feedback sink any more
  });
  EXPECT_EQ(connection.use_count(), before - 1);
  EXPECT_TRUE(feedback.packets().empty());
  // Without its connection the stream reports the finished state instead of asking for one.
  EXPECT_EQ(stream->getCurrentState(), ferux::CONN_FINISHED);
}

TEST_F(MediaStreamTest, StatisticsAnswerAlsoWhenTheStreamIsGone) {
  auto stream = makeStream();
  run(stream, [&] {
    stream->setRemoteSdp(sdp(false, true, false));
    // The first argument is for audio, the second for video. Only video is enabled here, so only
    // "relay" is recorded.
    stream->setTransportInfo("", "relay");
  });
  std::promise<std::string> live;
  stream->getJSONStats([&live](std::string json) { live.set_value(json); });
  const std::string json = live.get_future().get();
  // Under the sink SSRC and the (default) source SSRC.
  for (uint32_t ssrc : {stream->getVideoSinkSSRC(), ferux::kDefaultVideoSinkSSRC}) {
    EXPECT_NE(json.find("\"" + std::to_string(ssrc) + "\":{\"clientHostType\":\"relay\"}"), std::string::npos) << json;
  }

  // Hold the worker until the stream is released, so the request finds it gone.
  std::promise<void> gate;
  // Taken now because the stream is released before the gate opens.
  auto worker = stream->getWorker();
  worker->task([opened = gate.get_future().share()] { opened.wait(); });
  std::promise<std::string> gone;
  stream->getJSONStats([&gone](std::string json) { gone.set_value(json); });
  // This must drop the last reference: the queued request does not keep the stream alive, and its
  // callback still answers, with an empty object, so the wait below ends.
  stream.reset();
  gate.set_value();
  EXPECT_EQ(gone.get_future().get(), "{}");
}

TEST_F(MediaStreamTest, TransportInfoSkipsUnknownSsrcsAndDisabledMedia) {
  auto stream = makeStream();
  auto remote = sdp(true, false, false);
  remote->audio_ssrc_map["label"] = 321;
  run(stream, [&] {
    stream->setRemoteSdp(remote);
    // A sink SSRC equal to the default counts as unknown and gets no node. That leaves the source
    // SSRC 321, and "host" appears nowhere because video is disabled.
    stream->setAudioSinkSSRC(ferux::kDefaultAudioSinkSSRC);
    stream->setTransportInfo("srflx", "host");
  });
  const std::string json = run(stream, [&] { return stream->getStats()->getStats(); });
  EXPECT_EQ(json, "{\"321\":{\"clientHostType\":\"srflx\"}}");
}

TEST_F(MediaStreamTest, KeyFrameRequestGoesToTheFeedbackSink) {
  auto stream = makeStream();
  FeedbackRecorder feedback;
  stream->setFeedbackSink(&feedback);
  stream->setVideoSinkSSRC(0x01020304);
  stream->setVideoSourceSSRC(0x0a0b0c0d);
  run(stream, [&] { stream->sendPLIToFeedback(); });
  const auto packets = feedback.packets();
  ASSERT_EQ(packets.size(), 1u);
  // The length field 2 means three 32-bit words, 12 bytes. The source SSRC comes first and the
  // sink SSRC second, both big-endian; the distinct bytes would reveal a swap.
  EXPECT_EQ(packets[0],
            (std::vector<unsigned char>{0x81, 0xCE, 0x00, 0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x01, 0x02, 0x03, 0x04}));
}

// The worker rewrites the log context (setMetadata) while other threads
// (the script thread, frame threads) log about the stream.
TEST_F(MediaStreamTest, LogTextIsReadWhileMetadataRewritesIt) {
  auto stream = makeStream();
  const std::string prefix = "id: stream, role:subscriber, ";
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      // rfind from position 0 matches only at the start, so any text that does not begin with the
      // fixed prefix counts as bad.
      if (stream->toLog().rfind(prefix, 0) != 0) ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) stream->setMetadata({{"round", std::to_string(i)}});
  // Waits for all 200 rewrites before the reader is stopped, so it keeps reading throughout them.
  run(stream, [] {});
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  // Each setMetadata replaces the value under the same key, leaving one "round" entry with the
  // last value, 199.
  EXPECT_EQ(stream->toLog(), prefix + "round: 199, ");
}

// Joins type and message into one string so a test can compare the whole history at once. The
// mutex is there because an event may arrive on the worker's thread.
class EventQueue : public ferux::MediaStreamEventListener {
 public:
  void notifyMediaStreamEvent(const std::string& type, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(type + "=" + message);
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

TEST_F(MediaStreamTest, EventsReachTheListenerWhileOneIsSet) {
  auto stream = makeStream();
  EventQueue queue;
  stream->notifyMediaStreamEvent("slideshow_fallback_update", "true");  // no listener: lost
  stream->setMediaStreamEventListener(&queue);
  run(stream, [&] { stream->notifyMediaStreamEvent("slideshow_fallback_update", "false"); });
  // The listener is a plain pointer and queue is destroyed before stream, so it is cleared here.
  // The event after it must not reach the queue.
  stream->setMediaStreamEventListener(nullptr);
  stream->notifyMediaStreamEvent("slideshow_fallback_update", "true");
  EXPECT_EQ(queue.events, std::vector<std::string>{"slideshow_fallback_update=false"});
}

// One set holds audio and video SSRCs together, 4000 in all, so a repeat within a stream fails as
// well as one between streams. Each stream is gone before the next is made, so an SSRC must not
// come back after its stream ends either.
TEST_F(MediaStreamTest, SinkSsrcsNeverRepeatAndAreNeverTheDefaults) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    auto stream = makeStream();
    for (uint32_t ssrc : {stream->getAudioSinkSSRC(), stream->getVideoSinkSSRC()}) {
      EXPECT_NE(ssrc, 0u);
      EXPECT_NE(ssrc, ferux::kDefaultAudioSinkSSRC);
      EXPECT_NE(ssrc, ferux::kDefaultVideoSinkSSRC);
      EXPECT_TRUE(seen.insert(ssrc).second) << ssrc;
    }
  }
}

}  // namespace
}  // namespace ferux_test
