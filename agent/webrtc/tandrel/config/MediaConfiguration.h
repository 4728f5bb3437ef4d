// Reader of the media-configuration JSON text that the script layer gives to
// every connection: the supported codecs ("rtpMappings") and header
// extensions ("extMappings", ids by position counted from 0).
//
//   {"rtpMappings": [{"payloadType": 96, "encodingName": "VP8",
//                     "mediaType": "video", "clockRate": 90000,
//                     "formatParameters": {...}, "feedbackTypes": [...]}, ...],
//    "extMappings": ["urn:ietf:params:rtp-hdrext:sdes:mid", ...]}
#ifndef TANDREL_CONFIG_MEDIACONFIGURATION_H_
#define TANDREL_CONFIG_MEDIACONFIGURATION_H_

#include <string>
#include <vector>

#include "SdpInfo.h"

namespace tandrel {

struct MediaConfiguration {
  std::vector<ferux::RtpMap> rtp_mappings;
  std::vector<ferux::ExtMap> ext_mappings;
};

// Reads `text`. Entries without a numeric "payloadType", a string
// "encodingName" or a "mediaType" of exactly "video" or "audio" are skipped.
// Returns false, with `error` saying why and `out` untouched, when the text is
// not JSON or an element has a type the format forbids. Keeps no state.
bool readMediaConfiguration(const std::string& text, MediaConfiguration* out, std::string* error);

}  // namespace tandrel

#endif  // TANDREL_CONFIG_MEDIACONFIGURATION_H_
