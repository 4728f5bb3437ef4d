#include "thread/EpollPoll.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cstdint>
#include <unordered_map>

namespace ferux {

namespace {

constexpr int kMaxEvents = 64;  // more ready descriptors are reported by the next call
constexpr uint32_t kWatchable = EPOLLIN | EPOLLPRI | EPOLLOUT;
constexpr gushort kAlwaysReported = G_IO_ERR | G_IO_HUP;

}  // namespace

EpollPoller::EpollPoller(std::chrono::milliseconds rebuild_period) : rebuild_period_(rebuild_period) {}

EpollPoller::~EpollPoller() {
  if (epoll_fd_ >= 0) {
    ::close(epoll_fd_);
  }
}

gint EpollPoller::pollOnThisThread(GPollFD* fds, guint nfds, gint timeout) {
  static thread_local EpollPoller poller;
  return poller.poll(fds, nfds, timeout);
}

gint EpollPoller::poll(GPollFD* fds, guint nfds, gint timeout) {
  const auto now = std::chrono::steady_clock::now();
  if (epoll_fd_ < 0 || now - built_at_ >= rebuild_period_ || !sameAsRegistered(fds, nfds)) {
    use_g_poll_ = !rebuild(fds, nfds);
    built_at_ = now;
  }
  if (use_g_poll_) {
    return g_poll(fds, nfds, timeout);
  }
  for (guint i = 0; i < nfds; ++i) {
    fds[i].revents = 0;
  }
  // Capped so that a rebuild comes at least once a period.
  const auto period = static_cast<gint>(rebuild_period_.count());
  const gint wait = timeout < 0 || timeout > period ? period : timeout;
  epoll_event events[kMaxEvents];
  const int ready = epoll_wait(epoll_fd_, events, kMaxEvents, wait);
  if (ready < 0) {
    return -1;
  }
  gint count = 0;
  // The array is the one registered, so each registration's index holds.
  for (int e = 0; e < ready; ++e) {
    for (gint i = static_cast<gint>(events[e].data.u32); i >= 0; i = next_index_[static_cast<size_t>(i)]) {
      GPollFD& entry = fds[i];
      const auto revents = static_cast<gushort>(events[e].events & (entry.events | kAlwaysReported));
      if (revents != 0 && entry.revents == 0) {
        ++count;
      }
      entry.revents |= revents;
    }
  }
  return count;
}

bool EpollPoller::sameAsRegistered(const GPollFD* fds, guint nfds) const {
  if (nfds != registered_.size()) {
    return false;
  }
  for (guint i = 0; i < nfds; ++i) {
    if (fds[i].fd != registered_[i].fd || fds[i].events != registered_[i].events) {
      return false;
    }
  }
  return true;
}

bool EpollPoller::rebuild(const GPollFD* fds, guint nfds) {
  // A new set: no registration of a descriptor closed meanwhile survives.
  if (epoll_fd_ >= 0) {
    ::close(epoll_fd_);
  }
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  registered_.assign(fds, fds + nfds);
  next_index_.assign(nfds, -1);
  if (epoll_fd_ < 0) {
    return false;
  }
  // Descriptor -> first index; built backwards, so that each chain runs in
  // the array's order.
  std::unordered_map<int, guint> first_index;
  for (guint i = nfds; i-- > 0;) {
    auto slot = first_index.try_emplace(fds[i].fd, i);
    if (!slot.second) {
      next_index_[i] = static_cast<gint>(slot.first->second);
      slot.first->second = i;
    }
  }
  // One registration per descriptor, for what any of its entries asks.
  for (const auto& [fd, first] : first_index) {
    uint32_t mask = 0;
    for (gint i = static_cast<gint>(first); i >= 0; i = next_index_[static_cast<size_t>(i)]) {
      mask |= fds[i].events;
    }
    epoll_event event{};
    event.events = mask & kWatchable;
    event.data.u32 = first;
    if (fd < 0 || epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace ferux
