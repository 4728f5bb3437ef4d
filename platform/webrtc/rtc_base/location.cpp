/*
 * Joins the two stored strings with "@" into a new string.
 */
#include "rtc_base/location.h"

namespace rtc {

std::string Location::ToString() const { return std::string(function_name_) + "@" + file_and_line_; }

}  // namespace rtc
