// The stream's packet road: received packets through the inbound pipeline
// to the sinks and the feedback sink, packets and feedback to send through
// the outbound pipeline to the connection, and the stream's own key-frame
// requests.
//
// Threads: onTransportData's task, read, sendQueuedPackets, sendPacket,
// write and sendPLIToFeedback run on the worker. The deliver operations and sendPLI
// run on the callers' threads: they test flags, take the Monitor lock for
// the SSRCs and sink pointers, map the payload type and post.
#include <algorithm>
#include <cstring>
#include <utility>

#include "MediaStream.h"
#include "PacketCopy.h"
#include "Transport.h"
#include "WebRtcConnection.h"
#include "rtp/RtpBytes.h"
#include "rtp/RtpHeaders.h"
#include "rtp/RtpUtils.h"
#include "thread/ThreadCheck.h"

namespace ferux {

namespace {

constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr uint8_t kRtcpFormatMask = 0x1F;
constexpr int kRembSsrcCountOffset = 16;
constexpr int kRembFirstSsrcOffset = 20;
constexpr int kRtcpFeedbackMinLength = 12;  // common header, sender and media SSRC
constexpr int kPliLength = 12;

const uint8_t* bytesOf(const DataPacket& packet) { return reinterpret_cast<const uint8_t*>(packet.data); }

}  // namespace

// Receiving.

void MediaStream::onTransportData(std::shared_ptr<DataPacket> incoming, Transport* transport) {
  FERUX_ON_WORKER(worker_, "MediaStream::onTransportData");
  {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    if (audio_sink_ == nullptr && video_sink_ == nullptr && fb_sink_ == nullptr) {
      return;
    }
  }
  // The connection's packet may be shared with other streams: work on a copy.
  auto packet = copyPacket(*incoming);
  if (transport != nullptr) {
    if (transport->mediaType == AUDIO_TYPE) {
      packet->type = AUDIO_PACKET;
    } else if (transport->mediaType == VIDEO_TYPE) {
      packet->type = VIDEO_PACKET;
    }
  }
  std::shared_ptr<MediaStream> stream = shared_from_this();
  worker_->task([stream, packet]() mutable {
    if (!stream->pipeline_initialized_ || !stream->pipeline_) {
      ELOG_DEBUG2(logger, "%s message: Pipeline not initialized yet.", stream->toLog());
      return;
    }
    if (packet->length >= RtpHeader::MIN_SIZE && !rtp_bytes::isRtcp(packet->data, packet->length)) {
      const uint32_t ssrc = rtp_bytes::readBig32(packet->data + 8);
      boost::mutex::scoped_lock lock(stream->monitor_mutex_);
      if (std::find(stream->video_source_ssrc_list_.begin(), stream->video_source_ssrc_list_.end(), ssrc) !=
          stream->video_source_ssrc_list_.end()) {
        packet->type = VIDEO_PACKET;
      } else if (ssrc == stream->audio_source_ssrc_) {
        packet->type = AUDIO_PACKET;
      }
    }
    stream->pipeline_->read(std::move(packet));
  });
}

void MediaStream::read(std::shared_ptr<DataPacket> packet) {
  FERUX_ON_WORKER(worker_, "MediaStream::read");
  // Packets come from the connection's routing: RTP of at least its fixed
  // header, RTCP blocks of at least 8 bytes. Anything shorter is dropped.
  if (packet->length < 8) {
    return;
  }
  const uint8_t type = bytesOf(*packet)[1];
  uint32_t ssrc = 0;
  if (rtp_bytes::isRtcp(packet->data, packet->length)) {
    if (type == RTCP_RR_PT || type == RTCP_RTP_FEEDBACK_PT || type == RTCP_PS_FEEDBACK_PT) {
      FeedbackSink* feedback_sink = nullptr;
      {
        boost::mutex::scoped_lock lock(monitor_mutex_);
        feedback_sink = fb_sink_;
      }
      if (feedback_sink != nullptr && should_send_feedback_) {
        feedback_sink->deliverFeedback(std::move(packet));
      }
      return;
    }
    if (type == RTCP_SR_PT || type == RTCP_SDES_PT) {
      ssrc = rtp_bytes::readBig32(packet->data + 4);
    }
  } else {
    if (packet->length < RtpHeader::MIN_SIZE) {
      return;
    }
    ssrc = rtp_bytes::readBig32(packet->data + 8);
  }

  // One look at the SSRCs and sinks under the lock; the sinks are called
  // without it.
  MediaSink* video_sink = nullptr;
  MediaSink* audio_sink = nullptr;
  bool is_video_source = false;
  bool is_audio_source = false;
  uint32_t first_video_source = 0;
  uint32_t audio_source = 0;
  {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    video_sink = video_sink_;
    audio_sink = audio_sink_;
    is_video_source = std::find(video_source_ssrc_list_.begin(), video_source_ssrc_list_.end(), ssrc) !=
                      video_source_ssrc_list_.end();
    first_video_source = video_source_ssrc_list_.empty() ? 0 : video_source_ssrc_list_.front();
    audio_source = audio_source_ssrc_;
    is_audio_source = ssrc == audio_source;
  }

  if (bundle_) {
    if (is_video_source && video_sink != nullptr) {
      parseIncomingPayloadType(packet->data, packet->length, VIDEO_PACKET);
      video_sink->deliverVideoData(std::move(packet));
    } else if (is_audio_source && audio_sink != nullptr) {
      parseIncomingPayloadType(packet->data, packet->length, AUDIO_PACKET);
      audio_sink->deliverAudioData(std::move(packet));
    } else {
      ELOG_DEBUG("%s read video unknownSSRC: %u, localVideoSSRC: %u, localAudioSSRC: %u", toLog(), ssrc,
                 first_video_source, audio_source);
    }
    return;
  }

  if (packet->type == AUDIO_PACKET) {
    if (audio_sink == nullptr) {
      return;
    }
    parseIncomingPayloadType(packet->data, packet->length, AUDIO_PACKET);
    if (audio_source == 0) {
      ELOG_DEBUG("%s discoveredAudioSourceSSRC:%u", toLog(), ssrc);
      setAudioSourceSSRC(ssrc);
    }
    audio_sink->deliverAudioData(std::move(packet));
  } else if (packet->type == VIDEO_PACKET) {
    if (video_sink == nullptr) {
      return;
    }
    parseIncomingPayloadType(packet->data, packet->length, VIDEO_PACKET);
    if (first_video_source == 0) {
      ELOG_DEBUG("%s discoveredVideoSourceSSRC:%u", toLog(), ssrc);
      setVideoSourceSSRC(ssrc);
    }
    video_sink->deliverVideoData(std::move(packet));
  }
}

// Payload types.

void MediaStream::parseIncomingPayloadType(char* buf, int len, packetType type) {
  if (len < 2) {
    return;
  }
  const uint8_t second = static_cast<uint8_t>(buf[1]);
  if (rtp_bytes::isRtcpType(second)) {
    return;
  }
  const std::shared_ptr<SdpInfo>& sdp = remote_sdp_;  // worker: the writer's own thread
  if (!sdp || type == OTHER_PACKET) {
    return;
  }
  const uint32_t peer_pt = second & kPayloadTypeMask;
  const uint32_t configured =
      type == AUDIO_PACKET ? sdp->getAudioInternalPT(peer_pt) : sdp->getVideoInternalPT(peer_pt);
  if (configured != peer_pt) {
    buf[1] = static_cast<char>((second & kMarkerBit) | (configured & kPayloadTypeMask));
  }
}

void MediaStream::changeDeliverPayloadType(DataPacket* dp, packetType type) {
  if (dp->length < 2 || rtp_bytes::isRtcp(dp->data, dp->length) || type == OTHER_PACKET) {
    return;
  }
  // A sender's thread: the mapping of the current remote SDP copy, kept for
  // it by setRemoteSdp (a new copy never changes a type under way).
  const uint8_t second = bytesOf(*dp)[1];
  const uint8_t configured = second & kPayloadTypeMask;
  const uint8_t peer_pt =
      (type == AUDIO_PACKET ? audio_peer_pt_ : video_peer_pt_)[configured].load(std::memory_order_relaxed);
  if (peer_pt != configured) {
    dp->data[1] = static_cast<char>((second & kMarkerBit) | peer_pt);
  }
}

// Sending.

int MediaStream::deliverAudioData_(std::shared_ptr<DataPacket> audio_packet) {
  if (audio_enabled_) {
    sendPacketAsync(copyPacket(*audio_packet));
  }
  return audio_packet->length;
}

int MediaStream::deliverVideoData_(std::shared_ptr<DataPacket> video_packet) {
  if (video_enabled_) {
    sendPacketAsync(copyPacket(*video_packet));
  }
  return video_packet->length;
}

void MediaStream::sendPacketAsync(std::shared_ptr<DataPacket> packet) {
  if (!sending_) {
    return;
  }
  if (packet->comp == -1) {  // the end-of-sending mark
    sending_ = false;
    return;
  }
  changeDeliverPayloadType(packet.get(), packet->type);
  // One run takes every packet that arrives until it runs; the worker's one
  // task serves every stream that has some (a frame goes to many at once).
  if (outgoing_.push(std::move(packet))) {
    worker_->taskCoalesced(std::shared_ptr<Worker::Coalesced>(shared_from_this(), &outgoing_drain_));
  }
}

void MediaStream::sendQueuedPackets() {
  FERUX_ON_WORKER(worker_, "MediaStream::sendQueuedPackets");
  outgoing_.takeAll(sending_batch_);
  for (std::shared_ptr<DataPacket>& packet : sending_batch_) {
    sendPacket(std::move(packet));
  }
  sending_batch_.clear();
}

void MediaStream::sendPacket(std::shared_ptr<DataPacket> packet) {
  FERUX_ON_WORKER(worker_, "MediaStream::sendPacket");
  if (!sending_) {
    return;
  }
  // A rate control of 1 (and only 1) stops video, unless in slide-show mode.
  if (rate_control_ == 1 && !slide_show_mode_ && packet->type == VIDEO_PACKET) {
    return;
  }
  if (!pipeline_initialized_ || !pipeline_) {
    ELOG_DEBUG("%s message: Pipeline not initialized yet.", toLog());
    return;
  }
  pipeline_->write(std::move(packet));
}

void MediaStream::write(std::shared_ptr<DataPacket> packet) {
  FERUX_ON_WORKER(worker_, "MediaStream::write");
  // Only syncClose, on this worker too, lets go of the connection: no copy
  // of the reference is needed here.
  if (WebRtcConnection* connection = connection_.get()) {
    connection->write(std::move(packet));
  }
}

// Feedback.

int MediaStream::deliverFeedback_(std::shared_ptr<DataPacket> fb_packet) {
  DataPacket& packet = *fb_packet;
  const int length = packet.length;
  if (length < kRtcpFeedbackMinLength) {
    ELOG_DEBUG("%s deliverFeedback unknownSSRC: %u, localVideoSSRC: %u, localAudioSSRC: %u", toLog(), 0u,
               getVideoSourceSSRC(), getAudioSourceSSRC());
    return length;
  }
  uint32_t ssrc = rtp_bytes::readBig32(packet.data + 8);
  bool is_video_source = false;
  bool is_audio_source = false;
  uint32_t first_video_source = 0;
  uint32_t audio_source = 0;
  {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    auto isVideoSource = [this](uint32_t candidate) {
      return std::find(video_source_ssrc_list_.begin(), video_source_ssrc_list_.end(), candidate) !=
             video_source_ssrc_list_.end();
    };
    const uint8_t* bytes = bytesOf(packet);
    if (bytes[1] == RTCP_PS_FEEDBACK_PT && (bytes[0] & kRtcpFormatMask) == RTCP_AFB_FMT &&
        length > kRembSsrcCountOffset) {
      // A REMB names its SSRCs: the first video source among those that lie
      // inside the packet decides.
      const int count = bytes[kRembSsrcCountOffset];
      for (int i = 0; i < count && kRembFirstSsrcOffset + 4 * (i + 1) <= length; ++i) {
        const uint32_t named = rtp_bytes::readBig32(packet.data + kRembFirstSsrcOffset + 4 * i);
        if (isVideoSource(named)) {
          ssrc = named;
          break;
        }
      }
    }
    is_video_source = isVideoSource(ssrc);
    first_video_source = video_source_ssrc_list_.empty() ? 0 : video_source_ssrc_list_.front();
    audio_source = audio_source_ssrc_;
    is_audio_source = ssrc == audio_source;
  }
  if (!is_video_source && !is_audio_source) {
    ELOG_DEBUG("%s deliverFeedback unknownSSRC: %u, localVideoSSRC: %u, localAudioSSRC: %u", toLog(), ssrc,
               first_video_source, audio_source);
    return length;
  }
  // The type chooses the transport in the connection's write.
  packet.type = is_video_source ? VIDEO_PACKET : AUDIO_PACKET;
  sendPacketAsync(copyPacket(packet));
  return length;
}

int MediaStream::sendPLI() {
  char pli[kPliLength] = {static_cast<char>(0x81), static_cast<char>(RTCP_PS_FEEDBACK_PT), 0x00, 0x02};
  rtp_bytes::writeBig32(pli + 4, getVideoSinkSSRC());
  rtp_bytes::writeBig32(pli + 8, getVideoSourceSSRC());
  sendPacketAsync(std::make_shared<DataPacket>(0, pli, kPliLength, VIDEO_PACKET));
  return kPliLength;
}

void MediaStream::sendPLIToFeedback() {
  FERUX_ON_WORKER(worker_, "MediaStream::sendPLIToFeedback");
  FeedbackSink* sink = nullptr;
  {
    boost::mutex::scoped_lock lock(monitor_mutex_);
    sink = fb_sink_;
  }
  if (sink) {
    sink->deliverFeedback(RtpUtils::createPLI(getVideoSinkSSRC(), getVideoSourceSSRC()));
  }
}

}  // namespace ferux
