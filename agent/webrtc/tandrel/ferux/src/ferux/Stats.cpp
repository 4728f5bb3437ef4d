/*
 * Holds one lock while swapping or notifying the listener, so after setStatsListener(nullptr)
 * returns no notification is still running.
 */
#include "Stats.h"

namespace ferux {

DEFINE_LOGGER(Stats, "Stats");

void Stats::setStatsListener(MediaStreamStatsListener* listener) {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  listener_ = listener;
}

void Stats::sendStats() {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  if (listener_ != nullptr) listener_->notifyStats(getStats());
}

}  // namespace ferux
