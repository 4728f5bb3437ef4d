// Starting and least-used selection, shared by the two pools.
#ifndef FERUX_THREAD_POOLHELPERS_H_
#define FERUX_THREAD_POOLHELPERS_H_

#include <future>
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

// Starts every element in order with a promise of its own, then waits for
// each: returns when every thread has begun.
template <typename T>
void startAll(const std::vector<std::shared_ptr<T>>& list) {
  std::vector<std::shared_ptr<std::promise<void>>> promises;
  promises.reserve(list.size());
  for (const auto& element : list) {
    promises.push_back(std::make_shared<std::promise<void>>());
    element->start(promises.back());
  }
  for (const auto& promise : promises) {
    promise->get_future().wait();
  }
}

}  // namespace ferux

#endif  // FERUX_THREAD_POOLHELPERS_H_
