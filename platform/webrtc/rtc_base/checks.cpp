#include "rtc_base/checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace rtc {
namespace webrtc_checks_impl {

FatalMessage::FatalMessage(const char* file, int line, const char* condition)
    : file_(file), line_(line), condition_(condition) {}

FatalMessage::~FatalMessage() {
  const std::string detail = stream_.str();
  std::fprintf(stderr, "\n\n#\n# Fatal error in: %s, line %d\n# Check failed: %s\n# %s\n#\n", file_, line_, condition_,
               detail.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace webrtc_checks_impl
}  // namespace rtc
