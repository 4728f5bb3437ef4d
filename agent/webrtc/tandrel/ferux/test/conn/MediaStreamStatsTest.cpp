// The periodic "StreamStats" summary of a media stream: which values of the
// statistics tree it copies (per medium, under the sink or source SSRCs),
// the exact JSON line it logs every 30 s on a simulated worker, and the end
// of the periodic work at close.
#include <gtest/gtest.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../LogCapture.h"
#include "MediaStream.h"
#include "SdpInfo.h"
#include "lib/Clock.h"
#include "thread/SimulatedWorker.h"

namespace ferux {
namespace {

using std::chrono::seconds;

constexpr uint32_t kVideoSinkSsrc = 1111;
constexpr uint32_t kAudioSinkSsrc = 2222;
constexpr uint32_t kVideoSourceSsrc = 3333;
constexpr uint32_t kAudioSourceSsrc = 4444;

void put(StatNode& node, const std::string& key, uint64_t value) { node.insertStat(key, CumulativeStat(value)); }

// A tree with every value the summary reads, under all four SSRCs, so each
// row shows which SSRC it was taken from.
void fillTree(Stats& stats) {
  StatNode& root = stats.getNode();
  StatNode& video_sink = root[std::to_string(kVideoSinkSsrc)];
  const char* const video_rows[] = {"bitrateCalculated", "packetsLost",    "fractionLost", "jitter",
                                    "feruxSlideShow",    "NACK",           "PLI",          "FIR",
                                    "bandwidth",         "feruxBandwidth", "keyFrames"};
  uint64_t value = 500;
  for (const char* row : video_rows) put(video_sink, row, value++);
  StatNode& audio_sink = root[std::to_string(kAudioSinkSsrc)];
  put(audio_sink, "bitrateCalculated", 100);
  put(audio_sink, "feruxAudioMute", 1);
  put(audio_sink, "feruxVideoMute", 1);
  put(root[std::to_string(kVideoSourceSsrc)], "bitrateCalculated", 700);
  put(root[std::to_string(kVideoSourceSsrc)], "feruxSlideShow", 1);
  StatNode& audio_source = root[std::to_string(kAudioSourceSsrc)];
  put(audio_source, "bitrateCalculated", 200);
  put(audio_source, "jitter", 21);
  put(audio_source, "feruxVideoMute", 1);

  StatNode& layers = root["qualityLayers"];
  put(layers["0"], "0", 11);
  put(layers["0"], "1", 12);
  put(layers["1"], "0", 13);
  put(layers["3"], "3", 14);
  put(layers["4"], "0", 99);  // beyond the summary's four layers
  put(layers, "maxActiveSpatialLayer", 1);
  put(layers, "maxActiveTemporalLayer", 1);
  put(layers, "selectedSpatialLayer", 1);
  put(layers, "selectedTemporalLayer", 0);
  StatNode& total = root["total"];
  put(total, "bitrateCalculated", 600);
  put(total, "paddingBitrate", 10);
  put(total, "rtxBitrate", 20);
  put(total, "senderBitrateEstimation", 900);
}

class MediaStreamStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_->addAppender(appender_);
    logger_->setAdditivity(false);
    logger_->setLevel(log4cxx::Level::getInfo());
  }
  void TearDown() override {
    logger_->removeAppender(appender_);
    logger_->setAdditivity(true);
  }

  std::shared_ptr<MediaStream> makeStream(bool is_publisher, bool audio, bool video) {
    auto stream = std::make_shared<MediaStream>(worker_, nullptr, "s1", "label", is_publisher);
    auto sdp = std::make_shared<SdpInfo>(std::vector<RtpMap>{});
    sdp->hasAudio = audio;
    sdp->hasVideo = video;
    sdp->video_ssrc_map["label"] = {kVideoSourceSsrc};
    sdp->audio_ssrc_map["label"] = kAudioSourceSsrc;
    stream->setVideoSinkSSRC(kVideoSinkSsrc);
    stream->setAudioSinkSSRC(kAudioSinkSsrc);
    stream->setRemoteSdp(sdp);
    fillTree(*stream->getStats());
    return stream;
  }

  // One period of the simulated worker.
  void tick() {
    clock_->advanceTime(seconds(30));
    worker_->executePastScheduledTasks();
    worker_->executeTasks();
  }

  std::shared_ptr<SimulatedClock> clock_ = std::make_shared<SimulatedClock>();
  std::shared_ptr<SimulatedWorker> worker_ = std::make_shared<SimulatedWorker>(clock_);
  log4cxx::LoggerPtr logger_ = log4cxx::Logger::getLogger("StreamStats");
  std::shared_ptr<CapturingAppender> appender_ = std::make_shared<CapturingAppender>();
};

TEST_F(MediaStreamStatsTest, VideoOnlySubscriberLine) {
  auto stream = makeStream(false, false, true);
  stream->getLogStats()->getNode().insertStat("metadata-room", StringStat("a \"quoted\"\\name"));
  const std::string tree_before = stream->getStats()->getStats();

  clock_->advanceTime(seconds(30) - std::chrono::nanoseconds(1));
  worker_->executePastScheduledTasks();
  EXPECT_TRUE(appender_->messages.empty());  // the first run is 30 s after the pipeline
  tick();
  ASSERT_EQ(appender_->messages.size(), 1u);

  // Video rows under the video sink SSRC; no audio rows, and "videoMuted"
  // (read under the audio SSRC) stays 0 without audio.
  const std::string expected =
      R"({"SL0TL0":11,"SL0TL1":12,"SL0TL2":0,"SL0TL3":0,"SL1TL0":13,"SL1TL1":0,"SL1TL2":0,"SL1TL3":0,)"
      R"("SL2TL0":0,"SL2TL1":0,"SL2TL2":0,"SL2TL3":0,"SL3TL0":0,"SL3TL1":0,"SL3TL2":0,"SL3TL3":14,)"
      R"("audioBitrate":0,"audioEnabled":0,"audioFL":0,"audioJitter":0,"audioMuted":0,"audioNack":0,)"
      R"("audioPL":0,"audioRemb":0,"bwe":900,"isPublisher":0,"maxActiveSL":1,"maxActiveTL":1,)"
      R"("maxVideoBW":0,"metadata-room":"a \"quoted\"\\name","paddingBitrate":10,"rtxBitrate":20,)"
      R"("selectedSL":1,"selectedTL":0,"slideshow":504,"streamId":"s1","totalBitrate":600,)"
      R"("videoBitrate":500,"videoEnabled":1,"videoFL":502,"videoFeruxRemb":509,"videoFir":507,)"
      R"("videoJitter":503,"videoKeyFrames":510,"videoMuted":0,"videoNack":505,"videoPL":501,"videoPli":506,)"
      R"("videoRemb":508})";
  EXPECT_EQ(appender_->messages[0], "INFO " + expected);
  const nlohmann::json parsed = nlohmann::json::parse(expected);
  EXPECT_EQ(parsed["metadata-room"], "a \"quoted\"\\name");
  EXPECT_EQ(parsed.size(), 49u);

  EXPECT_EQ(stream->getStats()->getStats(), tree_before);  // reading creates no node

  tick();
  ASSERT_EQ(appender_->messages.size(), 2u);
  EXPECT_EQ(appender_->messages[1], appender_->messages[0]);

  // Closed: one more tick at most, which logs nothing, and no further one.
  stream->close();
  worker_->executeTasks();
  tick();
  tick();
  EXPECT_EQ(appender_->messages.size(), 2u);
}

TEST_F(MediaStreamStatsTest, PublisherReadsUnderSourceSsrcs) {
  auto stream = makeStream(true, true, true);
  tick();
  ASSERT_EQ(appender_->messages.size(), 1u);
  const nlohmann::json line = nlohmann::json::parse(appender_->messages[0].substr(5));
  EXPECT_EQ(line["isPublisher"], 1);
  EXPECT_EQ(line["audioEnabled"], 1);
  EXPECT_EQ(line["videoEnabled"], 1);
  EXPECT_EQ(line["audioBitrate"], 200);
  EXPECT_EQ(line["audioJitter"], 21);
  EXPECT_EQ(line["audioMuted"], 0);  // not under the audio source SSRC
  EXPECT_EQ(line["videoBitrate"], 700);
  EXPECT_EQ(line["slideshow"], 1);
  EXPECT_EQ(line["videoMuted"], 1);  // under the audio source SSRC
  EXPECT_EQ(line["videoPL"], 0);     // the video source SSRC has none
  stream->close();
  worker_->executeTasks();
}

TEST_F(MediaStreamStatsTest, SummaryKeepsValuesThatAreGoneAndLogsOnlyAtInfo) {
  auto stream = makeStream(false, true, false);
  logger_->setLevel(log4cxx::Level::getWarn());
  stream->printStats();  // copied, not logged
  EXPECT_TRUE(appender_->messages.empty());
  StatNode& summary = stream->getLogStats()->getNode();
  EXPECT_EQ(summary["audioBitrate"].value(), 100u);
  EXPECT_EQ(summary["audioMuted"].value(), 1u);
  EXPECT_EQ(summary["videoBitrate"].value(), 0u);  // video not enabled

  // A value the tree no longer names keeps its last copy; a layer counter
  // is taken as its value.
  stream->transferMediaStats("audioBitrate", std::to_string(kAudioSinkSsrc), "noSuchValue");
  stream->transferMediaStats("audioBitrate", "999", "bitrateCalculated");
  stream->transferLayerStats("2", "0");
  EXPECT_EQ(summary["audioBitrate"].value(), 100u);
  EXPECT_EQ(summary["SL2TL0"].value(), 0u);
  stream->getStats()->getNode()["qualityLayers"]["2"].insertStat("0", CumulativeStat(42));
  stream->transferLayerStats("2", "0");
  EXPECT_EQ(summary["SL2TL0"].value(), 42u);

  // A long summary is logged whole and stays one JSON object.
  logger_->setLevel(log4cxx::Level::getInfo());
  summary.insertStat("metadata-long", StringStat(std::string(12000, 'x')));
  stream->printStats();
  ASSERT_EQ(appender_->messages.size(), 1u);
  const nlohmann::json line = nlohmann::json::parse(appender_->messages[0].substr(5));
  EXPECT_EQ(line["metadata-long"].get<std::string>().size(), 12000u);
  stream->close();
  worker_->executeTasks();
}

}  // namespace
}  // namespace ferux
