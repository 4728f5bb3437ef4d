// An IO worker: one thread running a GLib main loop on a main context of its
// own. Sources attached to getMainContext() (the libnice agents of the
// connections bound to it) are dispatched on that thread.
//
// Owned by its pool alone: the loop thread holds no reference to the IO
// worker, whose destructor joins the thread.
#ifndef FERUX_THREAD_IOWORKER_H_
#define FERUX_THREAD_IOWORKER_H_

#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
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

  // Null before start and after close. Owner's thread only.
  GMainContext* getMainContext() { return context_; }
  GMainLoop* getMainLoop() { return loop_; }

 private:
  void joinThread();

  std::atomic<bool> started_{false};
  std::atomic<bool> closed_{false};
  std::unique_ptr<std::thread> thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
};

}  // namespace ferux

#endif  // FERUX_THREAD_IOWORKER_H_
