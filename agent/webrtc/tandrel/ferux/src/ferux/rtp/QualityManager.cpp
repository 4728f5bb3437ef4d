#include "rtp/QualityManager.h"

#include <algorithm>
#include <utility>

#include "MediaStream.h"
#include "pipeline/HandlerManager.h"
#include "pipeline/Pipeline.h"

namespace ferux {

DEFINE_LOGGER(QualityManager, "rtp.QualityManager");

namespace {

constexpr int kMaxLayerIndex = 5;  // highest layer the active-layer search tries
const char kQualityLayers[] = "qualityLayers";
const char kFallbackEvent[] = "slideshow_fallback_update";

// The layer index a node name stands for: a decimal number as the tree writes
// one (digits only, no leading zero) that fits an int. Anything else is not
// a layer.
bool layerIndexOf(const std::string& name, int* index) {
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return false;
  int value = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *index = value;
  return true;
}

// value <= max(limit, base), with limit -1 meaning "no limit set".
bool withinLimit(uint64_t value, int64_t limit, uint64_t base) {
  return value <= base || (limit >= 0 && value <= static_cast<uint64_t>(limit));
}

}  // namespace

QualityManager::QualityManager(std::shared_ptr<Clock> the_clock)
    : last_quality_check_(the_clock->now()), last_activity_check_(the_clock->now()), clock_(std::move(the_clock)) {}

std::shared_ptr<PipelineBase> QualityManager::attachedPipeline() {
  ServiceContext* context = getContext();
  return context != nullptr ? context->getPipelineShared() : nullptr;
}

void QualityManager::notifyHandlerManager(const std::shared_ptr<PipelineBase>& pipeline) {
  if (std::shared_ptr<HandlerManager> manager = pipeline->getService<HandlerManager>()) {
    manager->notifyUpdateToHandlers();
  }
}

void QualityManager::writeLayerCounter(const char* name, int value) {
  // A negative layer is stored sign-extended, as the counters are 64-bit.
  stats_->getNode()[kQualityLayers].insertStat(name,
                                               CumulativeStat(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

void QualityManager::raiseFallbackEvent(bool active) {
  stream_->notifyMediaStreamEvent(kFallbackEvent, active ? "true" : "false");
}

void QualityManager::notifyEvent(MediaEventPtr event) {
  if (!event || event->getType() != "LayerInfoChangedEvent") return;
  auto* layer_info = dynamic_cast<LayerInfoChangedEvent*>(event.get());
  if (layer_info == nullptr) return;
  video_frame_width_list_ = layer_info->video_frame_width_list;
  video_frame_height_list_ = layer_info->video_frame_height_list;
  video_frame_rate_list_ = layer_info->video_frame_rate_list;
}

void QualityManager::notifyQualityUpdate() {
  if (!enabled_ || getContext() == nullptr) return;

  if (!initialized_) {
    // Bind all or nothing, so a later call retries from the start.
    std::shared_ptr<PipelineBase> pipeline = attachedPipeline();
    if (!pipeline) return;
    std::shared_ptr<Stats> stats = pipeline->getService<Stats>();
    if (!stats) return;
    StatNode& root = stats->getNode();
    if (!root.hasChild("total") || !root["total"].hasChild("senderBitrateEstimation")) return;
    std::shared_ptr<MediaStream> stream = pipeline->getService<MediaStream>();
    if (!stream) return;
    stats_ = std::move(stats);
    stream_ = stream.get();
    initialized_ = true;
  }

  if (forced_layers_) return;

  const time_point now = clock_->now();
  current_estimated_bitrate_ = stats_->getNode()["total"]["senderBitrateEstimation"].value();
  const uint64_t current_layer_bitrate = getInstantLayerBitrate(spatial_layer_, temporal_layer_);

  if (now - last_activity_check_ > kActiveLayerInterval) {
    calculateMaxActiveLayer();
    last_activity_check_ = now;
  }

  const bool layer_is_active = spatial_layer_ <= max_active_spatial_layer_;
  const bool estimated_is_under_layer_bitrate = current_estimated_bitrate_ < current_layer_bitrate;
  if (!layer_is_active || (estimated_is_under_layer_bitrate && !freeze_fallback_active_)) {
    ELOG_DEBUG(
        "message: Forcing calculate new layer, estimated_is_under_layer_bitrate: %d, layer_is_active: %d, "
        "freeze_fallback_active_: %d",
        estimated_is_under_layer_bitrate, layer_is_active, freeze_fallback_active_);
    selectLayer(false);
  } else if (now - last_quality_check_ > kMinLayerSwitchInterval) {
    selectLayer(true);
  }
}

uint64_t QualityManager::getInstantLayerBitrate(int spatial_layer, int temporal_layer) {
  if (!stats_) return 0;
  StatNode& quality_layers = stats_->getNode()[kQualityLayers];
  const std::string spatial = std::to_string(spatial_layer);
  if (!quality_layers.hasChild(spatial)) return 0;
  StatNode& layers = quality_layers[spatial];
  const std::string temporal = std::to_string(temporal_layer);
  if (!layers.hasChild(temporal)) return 0;
  StatNode& layer = layers[temporal];
  if (auto* rate = dynamic_cast<MovingIntervalRateStat*>(&layer)) return rate->value(kActiveLayerInterval);
  return layer.value();  // not a windowed rate: its plain value
}

void QualityManager::calculateMaxActiveLayer() {
  if (!initialized_) return;
  int spatial = kMaxLayerIndex;
  while (spatial > 0 && getInstantLayerBitrate(spatial, 0) == 0) --spatial;
  int temporal = kMaxLayerIndex;
  while (temporal > 0 && getInstantLayerBitrate(spatial, temporal) == 0) --temporal;

  // The counters show the previous result.
  writeLayerCounter("maxActiveSpatialLayer", max_active_spatial_layer_);
  writeLayerCounter("maxActiveTemporalLayer", max_active_temporal_layer_);
  max_active_spatial_layer_ = spatial;
  max_active_temporal_layer_ = temporal;
  stream_->setBitrateFromMaxQualityLayer(getInstantLayerBitrate(spatial, temporal));
}

void QualityManager::selectLayer(bool try_higher_layers) {
  if (!initialized_ || !stats_->getNode().hasChild(kQualityLayers)) return;
  std::shared_ptr<PipelineBase> pipeline = attachedPipeline();
  if (!pipeline) return;

  stream_->setSimulcast(true);
  last_quality_check_ = clock_->now();

  int min_requested_spatial_layer = 0;
  if (enable_slideshow_below_spatial_layer_) min_requested_spatial_layer = std::max(slideshow_below_spatial_layer_, 0);
  const int min_valid_spatial_layer = std::min(min_requested_spatial_layer, max_active_spatial_layer_);
  const double margin = try_higher_layers ? kIncreaseLayerBitrateThreshold : 0.0;
  const double estimate = static_cast<double>(current_estimated_bitrate_);

  ELOG_DEBUG("message: Calculate best layer, estimated_bitrate: %lu, current layer %d/%d, min_requested_spatial %d",
             current_estimated_bitrate_, spatial_layer_, temporal_layer_, min_requested_spatial_layer);

  int next_spatial_layer = min_valid_spatial_layer;
  int next_temporal_layer = 0;
  bool below_min_layer = true;
  bool layer_capped_by_constraints = false;

  // The choice is the highest fitting temporal layer of the highest spatial
  // layer that has any fitting layer. Indices come from the node names, and
  // names sort as text ("10" before "2"), so the highest is kept by value.
  for (const auto& spatial_entry : stats_->getNode()[kQualityLayers].getMap()) {
    int spatial = 0;
    if (!layerIndexOf(spatial_entry.first, &spatial)) continue;
    if (spatial < min_valid_spatial_layer) {
      ELOG_DEBUG("message: Skipping below min spatial layer, aux_layer: %d, min_valid_spatial_layer: %d", spatial,
                 min_valid_spatial_layer);
      continue;
    }
    for (const auto& temporal_entry : spatial_entry.second->getMap()) {
      int temporal = 0;
      if (!layerIndexOf(temporal_entry.first, &temporal)) continue;
      const uint64_t bitrate = temporal_entry.second->value();
      ELOG_DEBUG("Bitrate for layer %d/%d %lu", spatial, temporal, bitrate);
      if (bitrate == 0 || !(estimate > (1.0 + margin) * static_cast<double>(bitrate))) continue;
      if (!doesLayerMeetConstraints(spatial, temporal)) {
        layer_capped_by_constraints = true;
        continue;
      }
      if (below_min_layer || spatial > next_spatial_layer ||
          (spatial == next_spatial_layer && temporal > next_temporal_layer)) {
        next_spatial_layer = spatial;
        next_temporal_layer = temporal;
      }
      below_min_layer = false;
    }
  }

  ELOG_DEBUG("message: below_min_layer %u, freeze_fallback_active_: %u", below_min_layer, freeze_fallback_active_);

  // The fallback is entered at once and left only on an upward re-selection.
  if (below_min_layer != freeze_fallback_active_ && (below_min_layer || try_higher_layers)) {
    freeze_fallback_active_ = below_min_layer;
    ELOG_DEBUG(
        "message: Setting slideshow fallback, below_min_layer %u, spatial_layer %d,next_spatial_layer %d "
        "freeze_fallback_active_: %d, min_requested_spatial_layer: %d,slideshow_below_spatial_layer_ %d",
        below_min_layer, spatial_layer_, next_spatial_layer, freeze_fallback_active_, min_requested_spatial_layer,
        slideshow_below_spatial_layer_);
    notifyHandlerManager(pipeline);
    if (enable_slideshow_below_spatial_layer_ && slideshow_below_spatial_layer_ >= 0) {
      if (freeze_fallback_active_) {
        ELOG_DEBUG(
            "message: Spatial layer is below min valid spatial layer %d and slideshow is requested , activating "
            "keyframe requests",
            min_valid_spatial_layer);
      } else {
        ELOG_DEBUG("message: Spatial layer has recovered %d, deactivating keyframe requests", next_spatial_layer);
      }
      raiseFallbackEvent(freeze_fallback_active_);
    }
  }

  if (next_temporal_layer != temporal_layer_ || next_spatial_layer != spatial_layer_) {
    ELOG_DEBUG("message: Layer Switch, current_layer: %d/%d, new_layer: %d/%d", spatial_layer_, temporal_layer_,
               next_spatial_layer, next_temporal_layer);
    setTemporalLayer(next_temporal_layer);
    setSpatialLayer(next_spatial_layer);
  }

  setPadding(!(layer_capped_by_constraints || isInMaxLayer()));
  ELOG_DEBUG("message: Is padding enabled, padding_enabled_: %d", padding_enabled_);
}

bool QualityManager::doesLayerMeetConstraints(int spatial_layer, int temporal_layer) {
  // A layer outside the reported lists, the lowest layer, and a layer with a
  // dimension not reported (0) all pass.
  if (spatial_layer < 0 || temporal_layer < 0) return true;
  const auto spatial = static_cast<size_t>(spatial_layer);
  const auto temporal = static_cast<size_t>(temporal_layer);
  if (spatial >= video_frame_width_list_.size() || spatial >= video_frame_height_list_.size() ||
      temporal >= video_frame_rate_list_.size()) {
    return true;
  }
  if (spatial == 0 && temporal == 0) return true;
  const uint64_t width = video_frame_width_list_[spatial];
  const uint64_t height = video_frame_height_list_[spatial];
  const uint64_t frame_rate = video_frame_rate_list_[temporal];
  if (width == 0 || height == 0 || frame_rate == 0) return true;

  // Limits are never below the lowest layer's values; either dimension
  // within its limit is enough.
  const bool resolution_ok = (max_video_width_ == -1 && max_video_height_ == -1) ||
                             withinLimit(width, max_video_width_, video_frame_width_list_[0]) ||
                             withinLimit(height, max_video_height_, video_frame_height_list_[0]);
  const bool frame_rate_ok =
      max_video_frame_rate_ == -1 || withinLimit(frame_rate, max_video_frame_rate_, video_frame_rate_list_[0]);
  return resolution_ok && frame_rate_ok;
}

void QualityManager::setSpatialLayer(int spatial_layer) {
  if (!forced_layers_) spatial_layer_ = spatial_layer;
  if (stats_) writeLayerCounter("selectedSpatialLayer", spatial_layer_);
}

void QualityManager::setTemporalLayer(int temporal_layer) {
  if (!forced_layers_) temporal_layer_ = temporal_layer;
  if (stats_) writeLayerCounter("selectedTemporalLayer", temporal_layer_);
}

void QualityManager::setPadding(bool enabled) {
  std::shared_ptr<PipelineBase> pipeline = attachedPipeline();
  if (!pipeline || padding_enabled_ == enabled) return;
  padding_enabled_ = enabled;
  notifyHandlerManager(pipeline);
}

void QualityManager::forceLayers(int spatial_layer, int temporal_layer) {
  if (spatial_layer == -1 || temporal_layer == -1) {
    forced_layers_ = false;
    return;
  }
  forced_layers_ = true;
  setPadding(false);
  spatial_layer_ = spatial_layer;
  temporal_layer_ = temporal_layer;
}

void QualityManager::setVideoConstraints(int max_video_width, int max_video_height, int max_video_frame_rate) {
  ELOG_DEBUG("Max: width (%d), height (%d), frameRate (%d)", max_video_width, max_video_height, max_video_frame_rate);
  max_video_width_ = max_video_width;
  max_video_height_ = max_video_height;
  max_video_frame_rate_ = max_video_frame_rate;
  selectLayer(true);
}

void QualityManager::enableSlideShowBelowSpatialLayer(bool enable, int spatial_layer) {
  ELOG_DEBUG("message: enableSlideShowBelowSpatialLayer, enable %d, spatial_layer: %d", enable, spatial_layer);
  slideshow_below_spatial_layer_ = spatial_layer;
  enable_slideshow_below_spatial_layer_ = enable;
  if (initialized_) raiseFallbackEvent(false);
  freeze_fallback_active_ = false;
  selectLayer(true);
}

void QualityManager::enable() {
  ELOG_DEBUG("message: Enabling QualityManager");
  enabled_ = true;
  if (!forced_layers_) setPadding(true);
}

void QualityManager::disable() {
  ELOG_DEBUG("message: Disabling QualityManager");
  enabled_ = false;
  setPadding(false);
}

bool QualityManager::isInBaseLayer() const { return spatial_layer_ == 0 && temporal_layer_ == 0; }

bool QualityManager::isInMaxLayer() const {
  return spatial_layer_ >= max_active_spatial_layer_ && temporal_layer_ >= max_active_temporal_layer_;
}

}  // namespace ferux
