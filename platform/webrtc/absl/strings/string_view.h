// absl::string_view is the C++17 std::string_view.
#ifndef PLATFORM_WEBRTC_ABSL_STRINGS_STRING_VIEW_H_
#define PLATFORM_WEBRTC_ABSL_STRINGS_STRING_VIEW_H_

#include <string_view>

namespace absl {
using string_view = std::string_view;
}  // namespace absl

#endif  // PLATFORM_WEBRTC_ABSL_STRINGS_STRING_VIEW_H_
