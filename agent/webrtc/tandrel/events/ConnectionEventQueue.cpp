#include "events/ConnectionEventQueue.h"

#include <algorithm>
#include <utility>

namespace tandrel {

namespace {

// Connection states are 1xx and 500; 2xx are events (candidates, SDPs).
bool isState(const ConnectionEventQueue::Event& event) { return event.code < 200 || event.code >= 500; }

}  // namespace

bool ConnectionEventQueue::push(Event event) {
  bool dropped = false;
  if (!delivering_ && events_.size() >= kMaxWaiting) {
    const auto newest_state = std::find_if(events_.rbegin(), events_.rend(), isState);
    // The oldest, unless that is the newest state: then the one after it.
    auto victim = events_.begin();
    if (newest_state != events_.rend() && std::next(newest_state).base() == victim) {
      ++victim;
    }
    events_.erase(victim);
    dropped = true;
  }
  events_.push_back(std::move(event));
  return dropped;
}

std::deque<ConnectionEventQueue::Event> ConnectionEventQueue::takeAll() {
  std::deque<Event> taken;
  taken.swap(events_);
  return taken;
}

}  // namespace tandrel
