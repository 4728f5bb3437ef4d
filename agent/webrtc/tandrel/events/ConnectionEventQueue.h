// The events of one script connection that wait for the script thread, in
// raise order. Until the script gives a callback they wait for it, but at
// most kMaxWaiting of them: past that the oldest one is dropped, except the
// newest state (1xx or 500), so the script still learns where the
// connection stands. With a callback the queue is emptied at every wake-up
// and has no bound.
//
// Not locked: its owner guards it with its own mutex.
#ifndef TANDREL_EVENTS_CONNECTIONEVENTQUEUE_H_
#define TANDREL_EVENTS_CONNECTIONEVENTQUEUE_H_

#include <cstddef>
#include <deque>
#include <string>

namespace tandrel {

class ConnectionEventQueue {
 public:
  struct Event {
    int code;
    std::string message;
    std::string stream_id;
  };

  static constexpr size_t kMaxWaiting = 100;

  // Appends `event`; true when an older event was dropped to make room.
  bool push(Event event);
  // From now on a callback takes the events: no more bound.
  void startDelivering() { delivering_ = true; }
  bool isDelivering() const { return delivering_; }
  // Every queued event, in order; the queue is left empty.
  std::deque<Event> takeAll();
  void clear() { events_.clear(); }
  size_t size() const { return events_.size(); }

 private:
  std::deque<Event> events_;
  bool delivering_ = false;
};

}  // namespace tandrel

#endif  // TANDREL_EVENTS_CONNECTIONEVENTQUEUE_H_
