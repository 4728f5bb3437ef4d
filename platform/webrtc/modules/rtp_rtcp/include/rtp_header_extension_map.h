// The negotiated mapping between RFC 8285 header-extension ids and the
// extension types this toolkit understands. One map is shared by the packets
// of a stream; it is small enough to copy into each packet.
#ifndef MODULES_RTP_RTCP_INCLUDE_RTP_HEADER_EXTENSION_MAP_H_
#define MODULES_RTP_RTCP_INCLUDE_RTP_HEADER_EXTENSION_MAP_H_

#include <cstdint>
#include <string>

#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"

namespace webrtc {

class RtpHeaderExtensionMap {
 public:
  static constexpr int kInvalidId = 0;

  RtpHeaderExtensionMap();

  // Maps `id` (1 to 255) to `type`. `uri`, when given, must be the URI of
  // `type`. Returns false, changing nothing, for an invalid id, a wrong URI,
  // an id taken by another type or a type registered under another id.
  bool Register(int id, RTPExtensionType type, const char* uri = nullptr);
  template <typename Extension>
  bool Register(int id) {
    return Register(id, Extension::kId, Extension::kUri);
  }
  // Registers the type named by `uri`; false for an unknown URI.
  bool RegisterByUri(int id, const std::string& uri);

  bool IsRegistered(RTPExtensionType type) const { return GetId(type) != kInvalidId; }
  // kInvalidId when `type` is not registered.
  int GetId(RTPExtensionType type) const;
  // kRtpExtensionNone when `id` is not registered.
  RTPExtensionType GetType(int id) const;

  // Returns the id `type` had, or kInvalidId.
  int Deregister(RTPExtensionType type);

 private:
  uint8_t ids_[kRtpExtensionNumberOfExtensions];
};

}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_INCLUDE_RTP_HEADER_EXTENSION_MAP_H_
