#include "system_wrappers/field_trial.h"

namespace webrtc {
namespace field_trial {

std::string FindFullName(const std::string&) { return std::string(); }

}  // namespace field_trial
}  // namespace webrtc
