// Field-trial lookups of the engine. No trials are configured in this
// process: every lookup answers empty (every trial is at its default).
#ifndef PLATFORM_WEBRTC_SYSTEM_WRAPPERS_FIELD_TRIAL_H_
#define PLATFORM_WEBRTC_SYSTEM_WRAPPERS_FIELD_TRIAL_H_

#include <string>

namespace webrtc {
namespace field_trial {

// The group of trial `name`: always empty.
std::string FindFullName(const std::string& name);
inline bool IsEnabled(const char* name) { return FindFullName(name).rfind("Enabled", 0) == 0; }
inline bool IsDisabled(const char* name) { return FindFullName(name).rfind("Disabled", 0) == 0; }

}  // namespace field_trial
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_SYSTEM_WRAPPERS_FIELD_TRIAL_H_
