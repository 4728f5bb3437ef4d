// The controls with which the script layer steers a running stream. Most
// post their work to the worker through asyncTask (skipped once the stream
// is gone); setFeedbackReports and the flag of setSlideShowMode act on the
// caller's thread through atomics.
#include <utility>

#include "MediaStream.h"

namespace ferux {

// The stream keeps no maximum video bandwidth: the task changes nothing.
void MediaStream::setMaxVideoBW(uint32_t /*max_video_bw*/) {
  asyncTask([](std::shared_ptr<MediaStream>) {});
}

// Records the flags and their statistics only: packets keep flowing both
// ways. Muting the media itself is the frame objects' business.
void MediaStream::muteStream(bool mute_video, bool mute_audio) {
  asyncTask([mute_video, mute_audio](std::shared_ptr<MediaStream> stream) {
    ELOG_DEBUG2(logger, "%s message: muteStream, mute_video: %u, mute_audio: %u", stream->toLog(), mute_video,
                mute_audio);
    stream->audio_muted_ = mute_audio;
    stream->video_muted_ = mute_video;
    // Both leaves sit under the audio sink SSRC's node.
    StatNode& node = stream->stats_->getNode()[stream->getAudioSinkSSRC()];
    node.insertStat("feruxAudioMute", CumulativeStat{mute_audio ? 1u : 0u});
    node.insertStat("feruxVideoMute", CumulativeStat{mute_video ? 1u : 0u});
    if (stream->pipeline_) {
      stream->pipeline_->notifyUpdate();
    }
  });
}

void MediaStream::setSlideShowMode(bool state) {
  ELOG_DEBUG("%s slideShowMode: %u", toLog(), state);
  if (slide_show_mode_ == state) {
    return;
  }
  asyncTask([state](std::shared_ptr<MediaStream> stream) {
    stream->stats_->getNode()[stream->getVideoSinkSSRC()].insertStat("feruxSlideShow", CumulativeStat{state ? 1u : 0u});
  });
  slide_show_mode_ = state;
  notifyUpdateToHandlers();  // posted behind the statistic
}

// The layer choices belong to the quality manager; the stream adds nothing.
void MediaStream::setVideoConstraints(int max_video_width, int max_video_height, int max_video_frame_rate) {
  asyncTask([max_video_width, max_video_height, max_video_frame_rate](std::shared_ptr<MediaStream> stream) {
    stream->quality_manager_->setVideoConstraints(max_video_width, max_video_height, max_video_frame_rate);
  });
}

void MediaStream::setQualityLayer(int spatial_layer, int temporal_layer) {
  asyncTask([spatial_layer, temporal_layer](std::shared_ptr<MediaStream> stream) {
    stream->quality_manager_->forceLayers(spatial_layer, temporal_layer);
  });
}

void MediaStream::enableSlideShowBelowSpatialLayer(bool enabled, int spatial_layer) {
  asyncTask([enabled, spatial_layer](std::shared_ptr<MediaStream> stream) {
    stream->quality_manager_->enableSlideShowBelowSpatialLayer(enabled, spatial_layer);
  });
}

void MediaStream::enableHandler(const std::string& name) {
  asyncTask([name](std::shared_ptr<MediaStream> stream) {
    if (stream->pipeline_) {
      stream->pipeline_->enable(name);
    }
  });
}

void MediaStream::disableHandler(const std::string& name) {
  asyncTask([name](std::shared_ptr<MediaStream> stream) {
    if (stream->pipeline_) {
      stream->pipeline_->disable(name);
    }
  });
}

void MediaStream::setFeedbackReports(bool will_send_feedback, uint32_t target_bitrate) {
  should_send_feedback_ = will_send_feedback;
  if (slide_show_mode_) {
    rate_control_ = 0;
    return;
  }
  if (target_bitrate == 1) {
    video_enabled_ = false;  // for good: nothing turns it on again
  }
  rate_control_ = target_bitrate;
}

// Written on the worker, which formats the log prefix from the context and
// writes the periodic summary from log_stats_, so neither is ever read while
// it changes there.
void MediaStream::setMetadata(std::map<std::string, std::string> metadata) {
  asyncTask([metadata = std::move(metadata)](std::shared_ptr<MediaStream> stream) {
    StatNode& root = stream->log_stats_->getNode();
    for (const auto& pair : metadata) {
      root.insertStat("metadata-" + pair.first, StringStat{pair.second});
    }
    stream->setLogContext(metadata);
  });
}

}  // namespace ferux
