// Least-used selection shared by the two pools.
#ifndef FERUX_THREAD_LESSUSED_H_
#define FERUX_THREAD_LESSUSED_H_

#include <memory>
#include <vector>

namespace ferux {

// The element whose shared pointer has the smallest use count, the first on a
// tie (strict comparison); null for an empty list. The counts are read in
// place, so every one is compared on the same footing.
template <typename T>
std::shared_ptr<T> lessUsed(const std::vector<std::shared_ptr<T>>& list) {
  if (list.empty()) {
    return nullptr;
  }
  const std::shared_ptr<T>* chosen = &list.front();
  for (const auto& candidate : list) {
    if (candidate.use_count() < chosen->use_count()) {
      chosen = &candidate;
    }
  }
  return *chosen;
}

}  // namespace ferux

#endif  // FERUX_THREAD_LESSUSED_H_
