/*
 * Checks the two modes of a bounded event queue. Until delivery starts, a full queue makes room by
 * dropping its oldest events but spares the newest state event; after startDelivering() it may
 * grow past the bound. takeAll() hands the events over oldest first and leaves the queue empty.
 */
#include "events/ConnectionEventQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tandrel::ConnectionEventQueue;
constexpr size_t kMax = ConnectionEventQueue::kMaxWaiting;

std::vector<std::string> messages(ConnectionEventQueue& queue) {
  std::vector<std::string> out;
  for (const auto& event : queue.takeAll()) out.push_back(event.message);
  return out;
}

// kMax + extra events before a callback: what is kept, oldest first. `state_at`
// is the position of the one state event (101) among 2xx events, or -1.
struct Case {
  const char* name;
  int state_at;
  size_t extra;
  std::vector<std::string> kept_first;  // the first kept messages
  size_t dropped;
};

TEST(ConnectionEventQueueTest, WithoutACallbackTheOldestGoButNeverTheNewestState) {
  const Case cases[] = {
      {"events only: the oldest go", -1, 3, {"3", "4"}, 3},
      {"the state first stays, the events after it go", 0, 3, {"0", "4", "5"}, 3},
      {"a state in the middle stays", 50, 60, {"50", "61"}, 60},
      {"a dropped state that a newer one replaces", 0, 0, {"1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionEventQueue queue;
    size_t dropped = 0;
    const size_t total = kMax + c.extra;
    for (size_t i = 0; i < total; ++i) {
      // With extra == 0 the last event of the loop is a state too, so the queue is exactly full
      // and holds two states, at 0 and kMax - 1.
      const bool state = static_cast<int>(i) == c.state_at || (c.extra == 0 && i == total - 1);
      dropped += queue.push({state ? 101 : 201, std::to_string(i), ""});
    }
    // One push too many for the full queue: event 0 is no longer the newest state, so it goes and
    // "1" leads.
    if (c.extra == 0) dropped += queue.push({500, "last", ""});
    // With the state at 50 and extra 60, events 0 to 49 go, 50 is spared and 51 to 60 go: 60
    // drops, with "50" and "61" in front.
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(queue.size(), kMax);
    const std::vector<std::string> kept = messages(queue);
    ASSERT_EQ(kept.size(), kMax);
    EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + c.kept_first.size()), c.kept_first);
    EXPECT_EQ(kept.back(), c.extra == 0 ? "last" : std::to_string(total - 1));
  }
}

TEST(ConnectionEventQueueTest, WithACallbackNothingIsDroppedAndTakingEmptiesTheQueue) {
  ConnectionEventQueue queue;
  queue.startDelivering();
  for (size_t i = 0; i < 3 * kMax; ++i) EXPECT_FALSE(queue.push({203, std::to_string(i), "s"}));
  const auto taken = queue.takeAll();
  ASSERT_EQ(taken.size(), 3 * kMax);
  EXPECT_EQ(taken.front().message, "0");
  EXPECT_EQ(taken.back().stream_id, "s");
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
