// Reads the RTP header extensions (RFC 8285, one-byte form) of a
// connection's packets: learns from the negotiated SDP which id stands for
// which known extension per media, and records the MID (RFC 8843) and RID
// (RFC 8852) of each packet for routing, and the video orientation.
//
// One-byte header extension block, after the fixed header and the CSRCs:
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |       0xBE    |    0xDE       |           length=3            |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  ID   | L=0   |     data      |  ID   |  L=1  |   data...
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//         ...data   |    0 (pad)    |    0 (pad)    |  ID   | L=3   |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                          data                                 |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// Threading: one processor per connection, used only on its worker; no lock.
// lastMid()/lastRid() describe the packet processed last on that thread.
#ifndef FERUX_RTP_RTPEXTENSIONPROCESSOR_H_
#define FERUX_RTP_RTPEXTENSIONPROCESSOR_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MediaDefinitions.h"
#include "SdpInfo.h"
#include "logger.h"

namespace ferux {

enum RTPExtensions : int32_t {
  UNKNOWN = 0,
  SSRC_AUDIO_LEVEL = 1,
  ABS_SEND_TIME = 2,
  TOFFSET = 3,
  VIDEO_ORIENTATION = 4,
  TRANSPORT_CC = 5,
  PLAYBACK_TIME = 6,
  MEDIA_ID = 7,
  RTP_ID = 8,
  REPARIED_RTP_ID = 9,  // sic: the established name
};

enum VideoRotation : int32_t {
  kVideoRotation_0 = 0,
  kVideoRotation_90 = 90,
  kVideoRotation_180 = 180,
  kVideoRotation_270 = 270,
};

#pragma pack(push, 1)

// One video-orientation element (3GPP TS 26.114 7.4.5): id and L, then the
// CVO byte; 4 bytes with the padding that follows it on the wire.
struct VideoOrientation {
  uint8_t getId() const { return ext_info >> 4; }
  uint8_t getLength() const { return ext_info & 0x0F; }
  VideoRotation getVideoOrientation() const { return convertCVOByteToVideoRotation(rotation_data); }
  // The two low bits of a CVO byte: 0, 90, 180 or 270 degrees.
  static VideoRotation convertCVOByteToVideoRotation(uint8_t cvo) {
    static const VideoRotation kRotations[] = {kVideoRotation_0, kVideoRotation_90, kVideoRotation_180,
                                               kVideoRotation_270};
    return kRotations[cvo & 0x03];
  }

  uint8_t ext_info;
  uint8_t rotation_data;
  uint8_t reserved[2];
};

// One absolute-send-time element: id and L, then a 6.18 fixed-point time in
// seconds, 24 bits big-endian.
struct AbsSendTimeExtension {
  uint8_t getId() const { return ext_info >> 4; }
  uint8_t getLength() const { return ext_info & 0x0F; }
  uint32_t getAbsSendTime() const {
    return (static_cast<uint32_t>(abs_data[0]) << 16) | (static_cast<uint32_t>(abs_data[1]) << 8) | abs_data[2];
  }
  void setAbsSendTime(uint32_t time) {
    abs_data[0] = static_cast<uint8_t>(time >> 16);
    abs_data[1] = static_cast<uint8_t>(time >> 8);
    abs_data[2] = static_cast<uint8_t>(time);
  }

  uint8_t ext_info;
  uint8_t abs_data[3];
};

#pragma pack(pop)

class RtpExtensionProcessor {
  DECLARE_LOGGER();

 public:
  static constexpr int kMaxExtensionId = 19;  // ids 0..19 are kept; one-byte ids stop at 14
  using ExtensionTable = std::array<RTPExtensions, kMaxExtensionId + 1>;

  explicit RtpExtensionProcessor(std::vector<ExtMap> ext_mappings);
  virtual ~RtpExtensionProcessor();

  // Learns the ids of the description's extensions that are configured and
  // known. Adds to or overwrites the tables; never clears them.
  void setSdpInfo(std::shared_ptr<SdpInfo> info);
  // Reads one packet's extensions (the packet is not changed). Returns its
  // length, or 0 when it is neither audio nor video.
  uint32_t processRtpExtensions(std::shared_ptr<DataPacket> packet);
  // A RID seen for the first time and the packet's SSRC, or ("", 0).
  std::pair<std::string, uint32_t> checkNewRid(std::shared_ptr<DataPacket> packet);

  VideoRotation getVideoRotation() const { return video_orientation_; }
  ExtensionTable getVideoExtensionMap() const { return ext_map_video_; }
  ExtensionTable getAudioExtensionMap() const { return ext_map_audio_; }
  std::vector<ExtMap> getSupportedExtensionMap() const { return ext_mappings_; }
  bool isValidExtension(const std::string& uri) const;
  std::string lastMid() const { return last_mid_; }
  std::string lastRid() const { return last_rid_; }

 private:
  const ExtensionTable* tableFor(packetType type) const;

  uint32_t processVideoOrientation(char* ext);
  uint32_t processMid(char* ext);
  uint32_t processRid(char* ext);
  uint32_t processAbsSendTime(char* ext);
  uint32_t stripExtension(char* buf, int len);

  std::vector<ExtMap> ext_mappings_;
  ExtensionTable ext_map_video_;
  ExtensionTable ext_map_audio_;
  std::map<std::string, uint8_t> translationMap_;
  VideoRotation video_orientation_ = kVideoRotation_0;
  std::map<std::string, uint32_t> rids_;
  std::string last_mid_;
  std::string last_rid_;
};

}  // namespace ferux

#endif  // FERUX_RTP_RTPEXTENSIONPROCESSOR_H_
