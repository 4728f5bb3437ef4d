// Layer selection of the quality manager on a simulated clock: constraints,
// upward and downward selection, the active-layer search, forced layers,
// the slide-show fallback with its stream events, and padding notices.
#include "rtp/QualityManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MediaStream.h"
#include "SdpInfo.h"
#include "lib/Clock.h"
#include "pipeline/HandlerManager.h"
#include "pipeline/Pipeline.h"
#include "thread/SimulatedWorker.h"

namespace ferux {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

class CountingHandlerListener : public HandlerManagerListener {
 public:
  void notifyUpdateToHandlers() override { ++updates; }
  int updates = 0;
};

class RecordingEventListener : public MediaStreamEventListener {
 public:
  void notifyMediaStreamEvent(const std::string& type, const std::string& message) override {
    events.emplace_back(type, message);
  }
  std::vector<std::pair<std::string, std::string>> events;
};

using Events = std::vector<std::pair<std::string, std::string>>;
const std::pair<std::string, std::string> kFallbackOn{"slideshow_fallback_update", "true"};
const std::pair<std::string, std::string> kFallbackOff{"slideshow_fallback_update", "false"};

// Places a windowed rate leaf that reads `rate` both over 500 ms and over its
// whole window, forever: each leaf has its own clock, stopped 100 ms after
// its one value (an interval of 100 ms holding rate / 10).
void setLayerRate(Stats& stats, int spatial, int temporal, uint64_t rate) {
  auto rate_clock = std::make_shared<SimulatedClock>();
  StatNode& spatial_node = stats.getNode()["qualityLayers"][std::to_string(spatial)];
  spatial_node.insertStat(std::to_string(temporal), MovingIntervalRateStat(milliseconds(100), 10, 1.0, rate_clock));
  dynamic_cast<MovingIntervalRateStat&>(spatial_node[std::to_string(temporal)]).add(rate / 10);
  rate_clock->advanceTime(milliseconds(100));
}

struct LayerRate {
  int spatial, temporal;
  uint64_t rate;
};

void setLayerRates(Stats& stats, std::initializer_list<LayerRate> rates) {
  for (const LayerRate& layer : rates) setLayerRate(stats, layer.spatial, layer.temporal, layer.rate);
}

void setEstimate(Stats& stats, uint64_t estimate) {
  stats.getNode()["total"].insertStat("senderBitrateEstimation", CumulativeStat(estimate));
}

uint64_t counter(Stats& stats, const std::string& name) {
  StatNode& layers = stats.getNode()["qualityLayers"];
  return layers.hasChild(name) ? layers[name].value() : ~uint64_t{0};
}

// A manager in a pipeline with a real stream (event listener and simulcast
// flag), a statistics service and a handler manager that counts notices.
class QualityManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pipeline_->addService(stream_);
    pipeline_->addService(handler_manager_);
    pipeline_->addService(stats_);
    pipeline_->addService(manager_);
    pipeline_->finalize();
    stream_->setMediaStreamEventListener(&events_);
  }
  void TearDown() override { stream_->setMediaStreamEventListener(nullptr); }

  // Enabled and bound, at layer 0/0, with the given estimate.
  void bind(uint64_t estimate) {
    setEstimate(*stats_, estimate);
    manager_->enable();
    manager_->notifyQualityUpdate();
  }

  void layers(int spatial, int temporal) const {
    EXPECT_EQ(manager_->getSpatialLayer(), spatial);
    EXPECT_EQ(manager_->getTemporalLayer(), temporal);
  }

  std::shared_ptr<SimulatedClock> clock_ = std::make_shared<SimulatedClock>();
  std::shared_ptr<SimulatedWorker> worker_ = std::make_shared<SimulatedWorker>(clock_);
  std::shared_ptr<MediaStream> stream_ = std::make_shared<MediaStream>(worker_, nullptr, "s1", "label", false);
  std::shared_ptr<CountingHandlerListener> handler_listener_ = std::make_shared<CountingHandlerListener>();
  std::shared_ptr<HandlerManager> handler_manager_ = std::make_shared<HandlerManager>(handler_listener_);
  std::shared_ptr<Stats> stats_ = std::make_shared<Stats>();
  std::shared_ptr<QualityManager> manager_ = std::make_shared<QualityManager>(clock_);
  Pipeline::Ptr pipeline_ = Pipeline::create();
  RecordingEventListener events_;
};

TEST(QualityManagerConstraintsTest, LayerDimensionsAgainstConstraints) {
  QualityManager manager(std::make_shared<SimulatedClock>());
  manager.notifyEvent(std::make_shared<LayerInfoChangedEvent>(std::vector<uint32_t>{320, 640, 1280, 0},
                                                              std::vector<uint32_t>{180, 360, 720, 0},
                                                              std::vector<uint64_t>{15, 15, 30}));
  manager.notifyEvent(std::make_shared<MediaEvent>());  // not layer information: ignored

  struct Case {
    int width, height, frame_rate;
    int spatial, temporal;
    bool meets;
  };
  const Case cases[] = {
      {640, -1, -1, 1, 0, true},   {640, -1, -1, 2, 0, false},
      {1280, 360, -1, 2, 0, true},  // one dimension within its limit is enough
      {100, 200, -1, 0, 2, true},   // limits never below layer 0's 320 x 180
      {100, 200, -1, 1, 0, false}, {100, 200, -1, 2, 0, false},
      {-1, -1, -1, 2, 2, true},  // no constraints
      {-1, -1, 10, 0, 1, true},  // frame rate of temporal layer 0 or less
      {-1, -1, 10, 0, 2, false},   {-1, -1, 30, 2, 2, true},
      {100, 100, 1, 0, 0, true},  // the lowest layer always
      {100, 100, 1, 3, 1, true},  // dimensions not reported (0)
      {100, 100, 1, 4, 1, true},  // outside the width and height lists
      {100, 100, 1, 1, 3, true},  // outside the frame-rate list
  };
  for (const Case& c : cases) {
    // Unbound: the constraints are stored, no selection runs.
    manager.setVideoConstraints(c.width, c.height, c.frame_rate);
    EXPECT_EQ(manager.doesLayerMeetConstraints(c.spatial, c.temporal), c.meets)
        << c.width << "x" << c.height << "@" << c.frame_rate << " layer " << c.spatial << "/" << c.temporal;
  }
  EXPECT_EQ(manager.getSpatialLayer(), 0);
  EXPECT_EQ(manager.getTemporalLayer(), 0);
}

TEST_F(QualityManagerTest, UnboundManagerSelectsNothing) {
  setLayerRates(*stats_, {{0, 0, 300000}, {1, 0, 600000}});
  manager_->enable();
  manager_->notifyQualityUpdate();  // no estimate yet: not bound
  manager_->setVideoConstraints(-1, -1, -1);
  manager_->enableSlideShowBelowSpatialLayer(true, 1);
  layers(0, 0);
  EXPECT_FALSE(stream_->isSimulcast());
  EXPECT_TRUE(events_.events.empty());  // no event before binding

  bind(1000000);
  manager_->selectLayer(false);
  layers(1, 0);
  EXPECT_TRUE(stream_->isSimulcast());
}

TEST_F(QualityManagerTest, UpwardSelectionKeepsMarginDownwardDoesNot) {
  setLayerRates(*stats_, {{0, 0, 300000}, {1, 0, 600000}, {2, 0, 950000}});
  bind(1000000);

  manager_->selectLayer(true);  // 1.1 x 950000 is more than the estimate
  layers(1, 0);
  EXPECT_EQ(counter(*stats_, "selectedSpatialLayer"), 1u);
  EXPECT_EQ(counter(*stats_, "selectedTemporalLayer"), 0u);
  manager_->selectLayer(false);
  layers(2, 0);
  EXPECT_EQ(counter(*stats_, "selectedSpatialLayer"), 2u);

  // An estimate equal to the current layer's rate is not under it (no
  // forced re-selection), and equal to (1 + margin) times a layer's rate
  // does not fit that layer.
  manager_->calculateMaxActiveLayer();  // 2/0 is active
  setEstimate(*stats_, 950000);
  manager_->notifyQualityUpdate();  // reads the estimate
  layers(2, 0);
  manager_->selectLayer(false);
  layers(1, 0);
  setEstimate(*stats_, 1100000);
  setLayerRates(*stats_, {{1, 0, 1000000}, {2, 0, 2000000}});
  manager_->notifyQualityUpdate();
  layers(1, 0);
  manager_->selectLayer(true);
  layers(0, 0);
}

TEST_F(QualityManagerTest, LayerIndicesAreTheNumbersInTheNodeNames) {
  // No spatial node "1", no temporal node "2/1", and a node that is not a
  // layer: by position "2" would be spatial 1 and "2/3" temporal 1.
  setLayerRates(*stats_, {{0, 0, 300000}, {2, 0, 400000}, {2, 3, 500000}});
  stats_->getNode()["qualityLayers"]["fast"].insertStat("0", CumulativeStat(100));
  stats_->getNode()["qualityLayers"]["2"].insertStat("x", CumulativeStat(100));
  bind(1000000);
  manager_->selectLayer(false);
  layers(2, 3);

  // The active-layer search reads the same names.
  manager_->calculateMaxActiveLayer();
  manager_->calculateMaxActiveLayer();
  EXPECT_EQ(counter(*stats_, "maxActiveSpatialLayer"), 2u);
  EXPECT_EQ(counter(*stats_, "maxActiveTemporalLayer"), 3u);
}

TEST_F(QualityManagerTest, ActiveLayerCountersShowThePreviousResult) {
  setLayerRates(*stats_, {{0, 0, 300000}, {1, 0, 600000}, {1, 1, 700000}});
  bind(1000000);

  manager_->calculateMaxActiveLayer();
  EXPECT_EQ(counter(*stats_, "maxActiveSpatialLayer"), 0u);
  EXPECT_EQ(counter(*stats_, "maxActiveTemporalLayer"), 0u);
  EXPECT_EQ(stream_->getBitrateFromMaxQualityLayer(), 700000u);

  setLayerRate(*stats_, 1, 1, 0);  // temporal layer 1 goes silent
  manager_->calculateMaxActiveLayer();
  EXPECT_EQ(counter(*stats_, "maxActiveSpatialLayer"), 1u);
  EXPECT_EQ(counter(*stats_, "maxActiveTemporalLayer"), 1u);
  EXPECT_EQ(stream_->getBitrateFromMaxQualityLayer(), 600000u);
  manager_->calculateMaxActiveLayer();
  EXPECT_EQ(counter(*stats_, "maxActiveTemporalLayer"), 0u);
}

TEST_F(QualityManagerTest, QualityUpdatesFollowTheClock) {
  setLayerRates(*stats_, {{0, 0, 300000}, {1, 0, 600000}, {2, 0, 950000}});
  bind(1000000);
  EXPECT_TRUE(manager_->isPaddingEnabled());

  clock_->advanceTime(seconds(10));  // not more than 10 s since construction
  manager_->notifyQualityUpdate();
  layers(0, 0);
  clock_->advanceTime(nanoseconds(1));
  manager_->notifyQualityUpdate();
  layers(1, 0);

  // An estimate under the current layer's rate re-selects downward at once.
  setEstimate(*stats_, 500000);
  manager_->notifyQualityUpdate();
  layers(0, 0);

  // Up again after the switch interval, then the layer goes silent: the next
  // active-layer calculation (more than 500 ms after the last) drops it.
  setEstimate(*stats_, 1000000);
  clock_->advanceTime(seconds(10) + nanoseconds(1));
  manager_->notifyQualityUpdate();
  layers(1, 0);
  EXPECT_TRUE(manager_->isPaddingEnabled());
  const int notices = handler_listener_->updates;
  setLayerRates(*stats_, {{1, 0, 0}, {2, 0, 0}});
  clock_->advanceTime(milliseconds(500));
  manager_->notifyQualityUpdate();
  layers(1, 0);
  clock_->advanceTime(nanoseconds(1));
  manager_->notifyQualityUpdate();
  layers(0, 0);
  EXPECT_FALSE(manager_->isPaddingEnabled());  // in the highest active layer
  EXPECT_EQ(handler_listener_->updates, notices + 1);

  manager_->disable();
  clock_->advanceTime(seconds(11));
  setLayerRate(*stats_, 1, 0, 600000);
  manager_->notifyQualityUpdate();
  layers(0, 0);
}

TEST_F(QualityManagerTest, ForcedLayersHoldUntilReleased) {
  setLayerRates(*stats_, {{0, 0, 300000}, {1, 0, 600000}});
  bind(1000000);
  const int notices = handler_listener_->updates;

  manager_->forceLayers(2, 1);
  layers(2, 1);
  EXPECT_FALSE(manager_->isPaddingEnabled());
  EXPECT_EQ(handler_listener_->updates, notices + 1);
  EXPECT_EQ(counter(*stats_, "selectedSpatialLayer"), ~uint64_t{0});  // not written

  clock_->advanceTime(seconds(11));
  manager_->notifyQualityUpdate();
  manager_->selectLayer(true);
  layers(2, 1);
  EXPECT_EQ(counter(*stats_, "selectedSpatialLayer"), 2u);  // only the counters are rewritten
  EXPECT_EQ(counter(*stats_, "selectedTemporalLayer"), 1u);
  manager_->enable();
  EXPECT_FALSE(manager_->isPaddingEnabled());

  manager_->forceLayers(-1, 0);
  layers(2, 1);
  clock_->advanceTime(seconds(11));
  manager_->notifyQualityUpdate();
  layers(1, 0);
}

TEST_F(QualityManagerTest, SlideShowFallbackBelowTheRequestedSpatialLayer) {
  setLayerRates(*stats_, {{0, 0, 300000}, {1, 0, 900000}, {2, 0, 1500000}});
  bind(700000);
  manager_->calculateMaxActiveLayer();  // highest active spatial layer 2
  const int notices = handler_listener_->updates;

  manager_->enableSlideShowBelowSpatialLayer(true, 1);  // nothing fits at 1 or above
  EXPECT_EQ(events_.events, (Events{kFallbackOff, kFallbackOn}));
  EXPECT_TRUE(manager_->isFallbackFreezeEnabled());
  layers(1, 0);  // the minimum valid spatial layer
  EXPECT_EQ(handler_listener_->updates, notices + 1);

  // Left only by an upward re-selection that finds a layer.
  setEstimate(*stats_, 1000000);
  manager_->notifyQualityUpdate();  // reads the estimate; the layer still fits it
  manager_->selectLayer(false);
  EXPECT_TRUE(manager_->isFallbackFreezeEnabled());
  EXPECT_EQ(events_.events.size(), 2u);
  manager_->selectLayer(true);
  EXPECT_FALSE(manager_->isFallbackFreezeEnabled());
  EXPECT_EQ(events_.events, (Events{kFallbackOff, kFallbackOn, kFallbackOff}));
  layers(1, 0);

  // Without a slide-show request the fallback raises no event.
  manager_->enableSlideShowBelowSpatialLayer(false, 1);
  events_.events.clear();
  setEstimate(*stats_, 100000);
  manager_->notifyQualityUpdate();  // under the layer's rate: downward at once
  EXPECT_TRUE(manager_->isFallbackFreezeEnabled());
  EXPECT_TRUE(events_.events.empty());
}

TEST(QualityManagerPaddingTest, PaddingNeedsOnePipeline) {
  auto clock = std::make_shared<SimulatedClock>();
  auto listener = std::make_shared<CountingHandlerListener>();
  auto handler_manager = std::make_shared<HandlerManager>(listener);
  auto manager = std::make_shared<QualityManager>(clock);
  manager->enable();
  EXPECT_FALSE(manager->isPaddingEnabled());  // not attached

  Pipeline::Ptr first = Pipeline::create();
  first->addService(handler_manager);
  first->addService(manager);
  first->finalize();
  manager->enable();
  EXPECT_TRUE(manager->isPaddingEnabled());
  manager->enable();  // unchanged: no second notice
  EXPECT_EQ(listener->updates, 1);

  Pipeline::Ptr second = Pipeline::create();
  second->addService(manager);
  second->finalize();
  manager->disable();  // attached to two pipelines: no pipeline to tell
  EXPECT_TRUE(manager->isPaddingEnabled());
  EXPECT_EQ(listener->updates, 1);
}

// The manager that the stream builds into its own pipeline raises the
// fallback events to the stream's listener.
TEST(QualityManagerStreamTest, FallbackEventsReachTheStreamListener) {
  auto clock = std::make_shared<SimulatedClock>();
  auto worker = std::make_shared<SimulatedWorker>(clock);
  auto stream = std::make_shared<MediaStream>(worker, nullptr, "s1", "label", false);
  auto sdp = std::make_shared<SdpInfo>(std::vector<RtpMap>{});
  sdp->hasVideo = true;
  stream->setRemoteSdp(sdp);
  RecordingEventListener listener;
  stream->setMediaStreamEventListener(&listener);

  Stats& stats = *stream->getStats();
  setLayerRates(stats, {{0, 0, 300000}, {1, 0, 900000}});
  setEstimate(stats, 700000);
  std::shared_ptr<QualityManager> manager = stream->getQualityManager();
  manager->enable();
  manager->notifyQualityUpdate();
  manager->calculateMaxActiveLayer();

  manager->enableSlideShowBelowSpatialLayer(true, 1);
  EXPECT_EQ(listener.events, (Events{kFallbackOff, kFallbackOn}));
  EXPECT_TRUE(manager->isFallbackFreezeEnabled());

  setEstimate(stats, 1000000);
  manager->notifyQualityUpdate();
  manager->setVideoConstraints(-1, -1, -1);  // an upward re-selection
  EXPECT_EQ(listener.events, (Events{kFallbackOff, kFallbackOn, kFallbackOff}));
  EXPECT_TRUE(stream->isSimulcast());
  EXPECT_EQ(stream->getBitrateFromMaxQualityLayer(), 900000u);
  stream->setMediaStreamEventListener(nullptr);
  stream->close();
  worker->executeTasks();
}

}  // namespace
}  // namespace ferux
