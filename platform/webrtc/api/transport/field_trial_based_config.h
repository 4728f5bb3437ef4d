// webrtc::FieldTrialBasedConfig: answers from the process's field trials
// (system_wrappers/field_trial.h), that is: empty.
#ifndef PLATFORM_WEBRTC_API_TRANSPORT_FIELD_TRIAL_BASED_CONFIG_H_
#define PLATFORM_WEBRTC_API_TRANSPORT_FIELD_TRIAL_BASED_CONFIG_H_

#include <string>

#include "api/transport/webrtc_key_value_config.h"
#include "system_wrappers/field_trial.h"

namespace webrtc {

class FieldTrialBasedConfig : public WebRtcKeyValueConfig {
 public:
  std::string Lookup(absl::string_view key) const override { return field_trial::FindFullName(std::string(key)); }
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_TRANSPORT_FIELD_TRIAL_BASED_CONFIG_H_
