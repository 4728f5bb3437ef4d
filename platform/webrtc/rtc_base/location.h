// rtc::Location: where a call came from (function and "file:line"), kept for
// diagnostics. Holds pointers to string literals only.
#ifndef PLATFORM_WEBRTC_RTC_BASE_LOCATION_H_
#define PLATFORM_WEBRTC_RTC_BASE_LOCATION_H_

#include <string>

namespace rtc {

class Location {
 public:
  Location() = default;
  constexpr Location(const char* function_name, const char* file_and_line)
      : function_name_(function_name), file_and_line_(file_and_line) {}

  const char* function_name() const { return function_name_; }
  const char* file_and_line() const { return file_and_line_; }
  // "function@file:line".
  std::string ToString() const;

 private:
  const char* function_name_ = "Unknown";
  const char* file_and_line_ = "Unknown";
};

}  // namespace rtc

#define RTC_LOCATION_STRINGIZE_(x) #x
#define RTC_LOCATION_STRINGIZE(x) RTC_LOCATION_STRINGIZE_(x)
#define RTC_FROM_HERE ::rtc::Location(__FUNCTION__, __FILE__ ":" RTC_LOCATION_STRINGIZE(__LINE__))

#endif  // PLATFORM_WEBRTC_RTC_BASE_LOCATION_H_
