// The poll function of the IO workers' GLib main contexts: g_poll's contract
// over one epoll set of the calling thread.
//
// A main context hands its poll function every descriptor of its sources on
// each wake-up (each libnice agent's sockets: two or more per connection),
// and poll(2) checks each of them in the kernel every time, though one
// socket is usually ready. The descriptors of a context rarely change, so
// this poller registers them once and a wake-up costs what is ready, plus a
// compare of the array with the one registered.
//
// The set is built anew from the array when the array differs in any
// descriptor or event mask from the one registered, and at least once a
// `rebuild_period` while unchanged: a descriptor closed and its number
// reused between two wake-ups with the array unchanged is picked up by the
// next rebuild; for that the wait is capped at one period. While the array
// holds a descriptor that epoll cannot watch (a closed one, a regular file),
// the calls go to g_poll, which reports it as poll(2) does.
//
// Not thread-safe: one poller per thread (poll() uses the calling thread's).
#ifndef FERUX_THREAD_EPOLLPOLL_H_
#define FERUX_THREAD_EPOLLPOLL_H_

#include <glib.h>

#include <chrono>
#include <vector>

namespace ferux {

class EpollPoller {
 public:
  static constexpr std::chrono::milliseconds kRebuildPeriod{1000};

  explicit EpollPoller(std::chrono::milliseconds rebuild_period = kRebuildPeriod);
  ~EpollPoller();
  EpollPoller(const EpollPoller&) = delete;
  EpollPoller& operator=(const EpollPoller&) = delete;

  // As g_poll: fills each entry's revents, returns the number of entries
  // with revents set, 0 at the timeout (milliseconds, -1: none), -1 with
  // errno on failure (EINTR included).
  gint poll(GPollFD* fds, guint nfds, gint timeout);

  // A GPollFunc for g_main_context_set_poll_func: the calling thread's
  // poller, made on its first call.
  static gint pollOnThisThread(GPollFD* fds, guint nfds, gint timeout);

 private:
  bool sameAsRegistered(const GPollFD* fds, guint nfds) const;
  // Registers the array in a new epoll set. False when epoll cannot watch
  // one of its descriptors.
  bool rebuild(const GPollFD* fds, guint nfds);

  // owned
  int epoll_fd_ = -1;
  // state
  const std::chrono::milliseconds rebuild_period_;
  std::chrono::steady_clock::time_point built_at_{};
  std::vector<GPollFD> registered_;  // fd and events of the array registered
  bool use_g_poll_ = false;          // the array holds a descriptor epoll cannot watch
  // Entries of the registered array with the same descriptor, chained from
  // the first (the index each registration carries); -1 ends a chain.
  std::vector<gint> next_index_;
};

}  // namespace ferux

#endif  // FERUX_THREAD_EPOLLPOLL_H_
