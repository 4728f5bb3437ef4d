// absl::optional is the C++17 std::optional.
#ifndef PLATFORM_WEBRTC_ABSL_TYPES_OPTIONAL_H_
#define PLATFORM_WEBRTC_ABSL_TYPES_OPTIONAL_H_

#include <optional>

namespace absl {
using std::make_optional;
using std::nullopt;
using std::optional;
}  // namespace absl

#endif  // PLATFORM_WEBRTC_ABSL_TYPES_OPTIONAL_H_
