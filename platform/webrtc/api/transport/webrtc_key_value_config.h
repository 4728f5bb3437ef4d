// webrtc::WebRtcKeyValueConfig: where engine objects look up their field
// trials; an empty answer means "use the default".
#ifndef PLATFORM_WEBRTC_API_TRANSPORT_WEBRTC_KEY_VALUE_CONFIG_H_
#define PLATFORM_WEBRTC_API_TRANSPORT_WEBRTC_KEY_VALUE_CONFIG_H_

#include <string>

#include "absl/strings/string_view.h"

namespace webrtc {

class WebRtcKeyValueConfig {
 public:
  virtual ~WebRtcKeyValueConfig() = default;
  virtual std::string Lookup(absl::string_view key) const = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_TRANSPORT_WEBRTC_KEY_VALUE_CONFIG_H_
