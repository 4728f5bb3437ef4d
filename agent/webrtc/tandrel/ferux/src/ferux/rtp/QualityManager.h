// Simulcast layer selection of a media stream: a pipeline service that picks
// the spatial and temporal layer the stream forwards by comparing the sender
// bit-rate estimate with the measured bit rate of each layer, within the
// video constraints the script layer set. It can be pinned to a forced
// layer, switches the stream into a slide-show fallback when no layer at or
// above a requested minimum spatial layer fits, and tells the handlers when
// padding should be on.
//
// Everything it reads and writes is in the stream's statistics tree:
//   "total" / "senderBitrateEstimation"          the estimate (read)
//   "qualityLayers" / <spatial> / <temporal>     per-layer rates (read)
//   "qualityLayers" / "selectedSpatialLayer", "selectedTemporalLayer",
//                     "maxActiveSpatialLayer", "maxActiveTemporalLayer"
//                                                counters (written)
// A layer node's index is the number in its name; children of
// "qualityLayers" (or of a spatial node) whose name is not a number are not
// layers and are skipped.
//
// Threading: every operation runs on the stream's worker thread; no lock.
#ifndef FERUX_RTP_QUALITYMANAGER_H_
#define FERUX_RTP_QUALITYMANAGER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MediaDefinitions.h"
#include "Stats.h"
#include "lib/Clock.h"
#include "logger.h"
#include "pipeline/Service.h"

namespace ferux {

class MediaStream;
class PipelineBase;

class QualityManager : public Service, public std::enable_shared_from_this<QualityManager> {
  DECLARE_LOGGER();

 public:
  // Window of the instant layer bit rate, and the minimum time between two
  // calculations of the highest active layer.
  static constexpr duration kActiveLayerInterval = std::chrono::milliseconds(500);
  // Minimum time between two upward re-selections.
  static constexpr duration kMinLayerSwitchInterval = std::chrono::seconds(10);
  // Margin by which the estimate must exceed a layer's rate when trying
  // higher layers.
  static constexpr float kIncreaseLayerBitrateThreshold = 0.1f;

  explicit QualityManager(std::shared_ptr<Clock> the_clock = std::make_shared<SteadyClock>());
  ~QualityManager() override = default;

  // Takes the layer dimensions of a LayerInfoChangedEvent; ignores others.
  void notifyEvent(MediaEventPtr event) override;

  virtual int getSpatialLayer() const { return spatial_layer_; }
  virtual int getTemporalLayer() const { return temporal_layer_; }
  virtual bool isFallbackFreezeEnabled() const { return freeze_fallback_active_; }
  virtual bool isPaddingEnabled() const { return padding_enabled_; }

  // Stream controls. -1 means no limit; then an upward selection.
  void setVideoConstraints(int max_video_width, int max_video_height, int max_video_frame_rate);
  // Pins the layers; -1 in either releases the pin and keeps the layers.
  void forceLayers(int spatial_layer, int temporal_layer);
  // Asks for the slide-show fallback when no layer at or above
  // `spatial_layer` fits; leaves any active fallback and re-selects upward.
  void enableSlideShowBelowSpatialLayer(bool enable, int spatial_layer);

  // enabled_ gates notifyQualityUpdate only.
  void enable();
  void disable();
  // One periodic step: binds to the pipeline's statistics and stream on the
  // first call that finds them, then re-selects when the current layer went
  // silent or no longer fits the estimate, or upward every 10 s.
  void notifyQualityUpdate();

  void selectLayer(bool try_higher_layers);
  void calculateMaxActiveLayer();
  // The rate of one layer over the last 500 ms; 0 when it has no node.
  uint64_t getInstantLayerBitrate(int spatial_layer, int temporal_layer);
  bool doesLayerMeetConstraints(int spatial_layer, int temporal_layer);
  void setSpatialLayer(int spatial_layer);
  void setTemporalLayer(int temporal_layer);
  void setPadding(bool enabled);

  bool isInBaseLayer() const;
  bool isInMaxLayer() const;

 private:
  // The pipeline when attached to exactly one that still exists, else null.
  std::shared_ptr<PipelineBase> attachedPipeline();
  void notifyHandlerManager(const std::shared_ptr<PipelineBase>& pipeline);
  void writeLayerCounter(const char* name, int value);
  void raiseFallbackEvent(bool active);

  // Not owned: the stream owns this manager, so it outlives it.
  MediaStream* stream_ = nullptr;

  bool initialized_ = false;
  bool enabled_ = false;
  bool padding_enabled_ = false;
  bool forced_layers_ = false;
  bool freeze_fallback_active_ = false;
  bool enable_slideshow_below_spatial_layer_ = false;
  int spatial_layer_ = 0;
  int temporal_layer_ = 0;
  int max_active_spatial_layer_ = 0;
  int max_active_temporal_layer_ = 0;
  int slideshow_below_spatial_layer_ = -1;
  int64_t max_video_width_ = -1;
  int64_t max_video_height_ = -1;
  int64_t max_video_frame_rate_ = -1;
  uint64_t current_estimated_bitrate_ = 0;
  time_point last_quality_check_;
  time_point last_activity_check_;
  std::shared_ptr<Stats> stats_;  // the stream's; set when bound
  const std::shared_ptr<Clock> clock_;
  std::vector<uint32_t> video_frame_width_list_;
  std::vector<uint32_t> video_frame_height_list_;
  std::vector<uint64_t> video_frame_rate_list_;
};

}  // namespace ferux

#endif  // FERUX_RTP_QUALITYMANAGER_H_
