// An IO worker: one thread running a GLib main loop on a main context of its
// own. Sources attached to getMainContext() (the libnice agents of the
// connections bound to it) are dispatched on that thread. The context polls
// through an epoll set of the thread (EpollPoll.h).
//
// Owned by its pool alone: the loop thread holds no reference to the IO
// worker, whose destructor joins the thread.
#ifndef FERUX_THREAD_IOWORKER_H_
#define FERUX_THREAD_IOWORKER_H_

#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace ferux {

class IOWorker : public std::enable_shared_from_this<IOWorker> {
 public:
  IOWorker() = default;
  // close(), and joins a thread that a start after close made.
  ~IOWorker();

  IOWorker(const IOWorker&) = delete;
  IOWorker& operator=(const IOWorker&) = delete;

  // start(promise) with a fresh promise, without waiting for it.
  virtual void start();
  // Makes the context and loop and starts the loop thread; the promise is
  // fulfilled when the thread runs. Only the first start starts anything (a
  // later one just fulfils its promise). After close the thread fulfils the
  // promise and ends without running a loop.
  virtual void start(std::shared_ptr<std::promise<void>> start_promise);
  // Quits the loop (also one that has not begun to run yet) and joins the
  // thread, once. Sources still attached are not dispatched again.
  virtual void close();

  // Started and not (yet) closing: sources attached now get dispatched. Any
  // thread.
  bool isRunning() const { return started_ && !closed_; }

  // Null before start and after close. Any thread, but the pointers stay
  // valid only until close: a user on another thread takes refMainContext.
  GMainContext* getMainContext();
  GMainLoop* getMainLoop();
  // A new reference to the context (the caller unrefs it), or null before
  // start and after close. Any thread: a close that runs at the same time
  // releases the IO worker's reference only after this one is taken.
  GMainContext* refMainContext();

  // The caller is the loop thread. Any thread.
  bool isCurrent() const { return loop_thread_ == std::this_thread::get_id(); }

 private:
  void joinThread();

  std::atomic<bool> started_{false};
  std::atomic<bool> closed_{false};
  // Guards thread_, context_ and loop_: start and close may meet users that
  // take the context on other threads.
  std::mutex mutex_;
  std::unique_ptr<std::thread> thread_;  // the loop thread, joined outside mutex_
  std::atomic<std::thread::id> loop_thread_{};
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
};

}  // namespace ferux

#endif  // FERUX_THREAD_IOWORKER_H_
