// The periodic statistics summary of a media stream: copies the values that
// matter from the stream's statistics tree (stats_) into the flat summary
// (log_stats_) and writes the summary as one JSON line on the "StreamStats"
// logger. Runs on the stream's worker, like everything that writes stats_.
#include <string>

#include "MediaStream.h"
#include "thread/ThreadCheck.h"

namespace ferux {

namespace {

// Summary key and the node read under the stream's SSRC of that medium.
struct MediaRow {
  const char* target;
  const char* source;
};

constexpr MediaRow kAudioRows[] = {
    {"audioBitrate", "bitrateCalculated"},
    {"audioPL", "packetsLost"},
    {"audioFL", "fractionLost"},
    {"audioJitter", "jitter"},
    {"audioMuted", "feruxAudioMute"},
    {"audioNack", "NACK"},
    {"audioRemb", "bandwidth"},
};

// "videoMuted" sits between these: it is read under the audio SSRC.
constexpr MediaRow kVideoRowsBeforeMute[] = {
    {"videoBitrate", "bitrateCalculated"},
    {"videoPL", "packetsLost"},
    {"videoFL", "fractionLost"},
    {"videoJitter", "jitter"},
};
constexpr MediaRow kVideoRowsAfterMute[] = {
    {"slideshow", "feruxSlideShow"},
    {"videoNack", "NACK"},
    {"videoPli", "PLI"},
    {"videoFir", "FIR"},
    {"videoRemb", "bandwidth"},
    {"videoFeruxRemb", "feruxBandwidth"},
    {"videoKeyFrames", "keyFrames"},
};

constexpr MediaRow kQualityLayerRows[] = {
    {"maxActiveSL", "maxActiveSpatialLayer"},
    {"maxActiveTL", "maxActiveTemporalLayer"},
    {"selectedSL", "selectedSpatialLayer"},
    {"selectedTL", "selectedTemporalLayer"},
};

constexpr MediaRow kTotalRows[] = {
    {"totalBitrate", "bitrateCalculated"},
    {"paddingBitrate", "paddingBitrate"},
    {"rtxBitrate", "rtxBitrate"},
    {"bwe", "senderBitrateEstimation"},
};

constexpr int kSummaryLayers = 4;  // spatial and temporal layers 0 to 3

}  // namespace

void MediaStream::printStats() {
  FERUX_ON_WORKER(worker_, "MediaStream::printStats");
  StatNode& summary = log_stats_->getNode();
  summary.insertStat("audioEnabled", CumulativeStat(audio_enabled_ ? 1 : 0));
  summary.insertStat("videoEnabled", CumulativeStat(video_enabled_ ? 1 : 0));
  summary.insertStat("maxVideoBW", CumulativeStat(getMaxVideoBW()));

  // A publisher's measurements are kept under the SSRCs the browser sends,
  // a subscriber's under those the stream sends with.
  std::string audio_ssrc;  // stays empty without audio: "videoMuted" then finds nothing
  if (audio_enabled_) {
    audio_ssrc = std::to_string(is_publisher_ ? getAudioSourceSSRC() : getAudioSinkSSRC());
    for (const MediaRow& row : kAudioRows) transferMediaStats(row.target, audio_ssrc, row.source);
  }
  if (video_enabled_) {
    const std::string video_ssrc = std::to_string(is_publisher_ ? getVideoSourceSSRC() : getVideoSinkSSRC());
    for (const MediaRow& row : kVideoRowsBeforeMute) transferMediaStats(row.target, video_ssrc, row.source);
    transferMediaStats("videoMuted", audio_ssrc, "feruxVideoMute");
    for (const MediaRow& row : kVideoRowsAfterMute) transferMediaStats(row.target, video_ssrc, row.source);
  }

  for (int spatial = 0; spatial < kSummaryLayers; ++spatial) {
    for (int temporal = 0; temporal < kSummaryLayers; ++temporal) {
      transferLayerStats(std::to_string(spatial), std::to_string(temporal));
    }
  }
  for (const MediaRow& row : kQualityLayerRows) transferMediaStats(row.target, "qualityLayers", row.source);
  for (const MediaRow& row : kTotalRows) transferMediaStats(row.target, "total", row.source);

  // Logged whole, never cut, so the line stays one valid JSON object (texts
  // are escaped by the tree).
  if (statsLogger->isInfoEnabled()) {
    statsLogger->forcedLog(log4cxx::Level::getInfo(), log_stats_->getStats(), LOG4CXX_LOCATION);
  }
}

void MediaStream::transferMediaStats(std::string target_node, std::string source_parent, std::string source_node) {
  FERUX_ON_WORKER(worker_, "MediaStream::transferMediaStats");
  // hasChild never creates a node: reading leaves stats_ as it was.
  StatNode& root = stats_->getNode();
  if (!root.hasChild(source_parent)) return;
  StatNode& parent = root[source_parent];
  if (!parent.hasChild(source_node)) return;
  log_stats_->getNode().insertStat(target_node, CumulativeStat(parent[source_node].value()));
}

void MediaStream::transferLayerStats(std::string spatial, std::string temporal) {
  FERUX_ON_WORKER(worker_, "MediaStream::transferLayerStats");
  StatNode& root = stats_->getNode();
  if (!root.hasChild("qualityLayers")) return;
  StatNode& layers = root["qualityLayers"];
  if (!layers.hasChild(spatial)) return;
  StatNode& spatial_node = layers[spatial];
  if (!spatial_node.hasChild(temporal)) return;
  log_stats_->getNode().insertStat("SL" + spatial + "TL" + temporal, CumulativeStat(spatial_node[temporal].value()));
}

}  // namespace ferux
