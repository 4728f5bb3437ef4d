// absl::variant is the C++17 std::variant.
#ifndef PLATFORM_WEBRTC_ABSL_TYPES_VARIANT_H_
#define PLATFORM_WEBRTC_ABSL_TYPES_VARIANT_H_

#include <variant>

namespace absl {
using std::get;
using std::get_if;
using std::holds_alternative;
using std::monostate;
using std::variant;
}  // namespace absl

#endif  // PLATFORM_WEBRTC_ABSL_TYPES_VARIANT_H_
