/*
 * Splits text by scanning from one delimiter to the next, with `start` marking the first character
 * not yet taken.
 */
#include "StringUtil.h"

namespace ferux {
namespace stringutil {

std::vector<std::string> splitOneOf(const std::string& str, const std::string& delims, size_t maxSplits) {
  std::vector<std::string> result;
  size_t start = 0;
  size_t splits = 0;
  while (maxSplits == 0 || splits < maxSplits) {
    const size_t found = str.find_first_of(delims, start);
    if (found == std::string::npos) break;
    result.emplace_back(str, start, found - start);
    start = found + 1;
    ++splits;
  }
  // For "a," `start` is 2, the string's size, so no empty tail is added.
  if (start < str.size()) result.emplace_back(str, start);
  return result;
}

}  // namespace stringutil
}  // namespace ferux
