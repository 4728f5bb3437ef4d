// String splitting for the SDP line scanner.
#ifndef FERUX_STRINGUTIL_H_
#define FERUX_STRINGUTIL_H_

#include <cstddef>
#include <string>
#include <vector>

namespace ferux {
namespace stringutil {

// Splits `str` at every character that is one of `delims`, making at most
// `maxSplits` splits (0: no limit). Text between two delimiters is kept even
// when empty; the rest after the last split is kept only when not empty. So
// "a,,b" gives {"a", "", "b"}, ",a" gives {"", "a"}, "a," gives {"a"}, and
// "" gives {}.
std::vector<std::string> splitOneOf(const std::string& str, const std::string& delims, size_t maxSplits = 0);

}  // namespace stringutil
}  // namespace ferux

#endif  // FERUX_STRINGUTIL_H_
