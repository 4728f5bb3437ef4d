// webrtc::SdpVideoFormat: a video codec as SDP names it (payload name and
// format parameters).
#ifndef PLATFORM_WEBRTC_API_VIDEO_CODECS_SDP_VIDEO_FORMAT_H_
#define PLATFORM_WEBRTC_API_VIDEO_CODECS_SDP_VIDEO_FORMAT_H_

#include <map>
#include <string>
#include <utility>

namespace webrtc {

struct SdpVideoFormat {
  using Parameters = std::map<std::string, std::string>;

  explicit SdpVideoFormat(std::string name) : name(std::move(name)) {}
  SdpVideoFormat(std::string name, Parameters parameters) : name(std::move(name)), parameters(std::move(parameters)) {}

  bool operator==(const SdpVideoFormat& other) const { return name == other.name && parameters == other.parameters; }
  bool operator!=(const SdpVideoFormat& other) const { return !(*this == other); }

  std::string name;
  Parameters parameters;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_VIDEO_CODECS_SDP_VIDEO_FORMAT_H_
