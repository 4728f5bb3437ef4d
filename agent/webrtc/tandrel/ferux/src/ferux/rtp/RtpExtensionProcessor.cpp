#include "rtp/RtpExtensionProcessor.h"

#include <algorithm>
#include <chrono>

#include "rtp/RtpBytes.h"
#include "rtp/RtpHeaders.h"

namespace ferux {

DEFINE_LOGGER(RtpExtensionProcessor, "rtp.RtpExtensionProcessor");

namespace {

int validLength(const DataPacket& packet) { return std::clamp(packet.length, 0, DataPacket::kMaxLength); }

const RtpHeader* rtpHeader(const DataPacket& packet) { return reinterpret_cast<const RtpHeader*>(packet.data); }

}  // namespace

RtpExtensionProcessor::RtpExtensionProcessor(std::vector<ExtMap> ext_mappings)
    : ext_mappings_(std::move(ext_mappings)) {
  translationMap_["urn:ietf:params:rtp-hdrext:ssrc-audio-level"] = SSRC_AUDIO_LEVEL;
  translationMap_["http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"] = ABS_SEND_TIME;
  translationMap_["urn:ietf:params:rtp-hdrext:toffset"] = TOFFSET;
  translationMap_["urn:3gpp:video-orientation"] = VIDEO_ORIENTATION;
  translationMap_["http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"] = TRANSPORT_CC;
  translationMap_["http://www.webrtc.org/experiments/rtp-hdrext/playout-delay"] = PLAYBACK_TIME;
  translationMap_["urn:ietf:params:rtp-hdrext:sdes:mid"] = MEDIA_ID;
  translationMap_["urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id"] = RTP_ID;
  translationMap_["urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id"] = REPARIED_RTP_ID;
  ext_map_video_.fill(UNKNOWN);
  ext_map_audio_.fill(UNKNOWN);
}

RtpExtensionProcessor::~RtpExtensionProcessor() = default;

bool RtpExtensionProcessor::isValidExtension(const std::string& uri) const {
  const bool configured =
      std::any_of(ext_mappings_.begin(), ext_mappings_.end(), [&](const ExtMap& ext) { return ext.uri == uri; });
  return configured && translationMap_.count(uri) > 0;
}

void RtpExtensionProcessor::setSdpInfo(std::shared_ptr<SdpInfo> info) {
  for (const ExtMap& ext : info->extMapVector) {
    const bool usable = isValidExtension(ext.uri) && ext.value <= static_cast<uint32_t>(kMaxExtensionId);
    switch (ext.mediaType) {
      case VIDEO_TYPE:
        if (usable) {
          ELOG_DEBUG("Adding RTP Extension for video %s, value %u", ext.uri, ext.value);
          ext_map_video_[ext.value] = static_cast<RTPExtensions>(translationMap_[ext.uri]);
        } else {
          ELOG_WARN("Unsupported extension %s", ext.uri);
        }
        break;
      case AUDIO_TYPE:
        if (usable) {
          ELOG_DEBUG("Adding RTP Extension for Audio %s, value %u", ext.uri, ext.value);
          ext_map_audio_[ext.value] = static_cast<RTPExtensions>(translationMap_[ext.uri]);
        } else {
          ELOG_WARN("Unsupported extension %s", ext.uri);
        }
        break;
      default:
        ELOG_WARN("Unknown type of extMap, ignoring");
        break;
    }
  }
}

const RtpExtensionProcessor::ExtensionTable* RtpExtensionProcessor::tableFor(packetType type) const {
  if (type == VIDEO_PACKET) return &ext_map_video_;
  if (type == AUDIO_PACKET) return &ext_map_audio_;
  return nullptr;
}

uint32_t RtpExtensionProcessor::processRtpExtensions(std::shared_ptr<DataPacket> packet) {
  last_mid_.clear();
  last_rid_.clear();
  const uint32_t length = static_cast<uint32_t>(validLength(*packet));
  if (length == 0 || !rtpHeader(*packet)->getExtension()) return length;
  const ExtensionTable* table = tableFor(packet->type);
  if (table == nullptr) {
    ELOG_WARN("Won't process RTP extensions for unknown type packets");
    return 0;
  }
  rtp_bytes::forEachOneByteExtension(packet->data, static_cast<int>(length), [&](int id, char* ext) {
    switch ((*table)[id]) {
      case VIDEO_ORIENTATION:
        processVideoOrientation(ext);
        break;
      case MEDIA_ID:
        processMid(ext);
        break;
      case RTP_ID:
        processRid(ext);
        break;
      default:  // recognised or unknown: nothing to record
        break;
    }
    return true;
  });
  return length;
}

std::pair<std::string, uint32_t> RtpExtensionProcessor::checkNewRid(std::shared_ptr<DataPacket> packet) {
  std::pair<std::string, uint32_t> result("", 0);
  const int length = validLength(*packet);
  if (length == 0 || !rtpHeader(*packet)->getExtension()) return result;
  const ExtensionTable* table = tableFor(packet->type);
  if (table == nullptr) {
    ELOG_WARN("Won't check RID for unknown type packets");
    return result;
  }
  const uint32_t ssrc = length >= RtpHeader::MIN_SIZE ? rtpHeader(*packet)->getSSRC() : 0;
  rtp_bytes::forEachOneByteExtension(packet->data, length, [&](int id, char* ext) {
    if ((*table)[id] != RTP_ID) return true;
    const std::string rid(ext + 1, static_cast<size_t>((ext[0] & 0x0F) + 1));
    const auto known = rids_.find(rid);
    if (known == rids_.end()) {
      ELOG_INFO("New RID:%s, SSRC:%u", rid, ssrc);
      rids_.emplace(rid, ssrc);
      result = {rid, ssrc};
    } else if (known->second != ssrc) {
      ELOG_WARN("Conflict SSRC(%u, %u) for RID(%s)", known->second, ssrc, rid);
    }
    return true;
  });
  return result;
}

uint32_t RtpExtensionProcessor::processVideoOrientation(char* ext) {
  video_orientation_ = reinterpret_cast<VideoOrientation*>(ext)->getVideoOrientation();
  return 0;
}

uint32_t RtpExtensionProcessor::processMid(char* ext) {
  last_mid_.assign(ext + 1, static_cast<size_t>((ext[0] & 0x0F) + 1));
  return 0;
}

uint32_t RtpExtensionProcessor::processRid(char* ext) {
  last_rid_.assign(ext + 1, static_cast<size_t>((ext[0] & 0x0F) + 1));
  return 0;
}

// Writes the steady clock as 6.18 fixed-point seconds. No caller yet.
uint32_t RtpExtensionProcessor::processAbsSendTime(char* ext) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const uint64_t seconds = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  const uint64_t micros = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
  const uint32_t fraction_us = static_cast<uint32_t>(micros - seconds * 1000000);
  const uint32_t fraction = static_cast<uint32_t>(fraction_us * 262143 * 0.000001);
  reinterpret_cast<AbsSendTimeExtension*>(ext)->setAbsSendTime(
      static_cast<uint32_t>(((seconds % 64) << 18) + fraction));
  return 0;
}

uint32_t RtpExtensionProcessor::stripExtension(char*, int len) { return static_cast<uint32_t>(len); }

}  // namespace ferux
