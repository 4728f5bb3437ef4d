// A worker: one thread running an asio I/O service. Tasks run one at a time in
// posting order, so objects bound to one worker need no locks among
// themselves. Timed tasks wait in the pool's Scheduler and are posted to the
// worker when due, so they too run on the worker's thread.
//
// Ownership: a worker is owned by a shared pointer before start, safeTask,
// scheduleFromNow or scheduleEvery is called (they fail with
// std::bad_weak_ptr otherwise). A started worker's thread holds a strong
// reference until it ends, so a worker lives at least until it is closed.
//
// An exception that escapes a task ends the process.
#ifndef FERUX_THREAD_WORKER_H_
#define FERUX_THREAD_WORKER_H_

#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/Clock.h"

class Scheduler;

namespace ferux {

// Cancels a timed task: set by the scheduling party, read on the worker's
// thread just before the task would run.
class ScheduledTaskReference {
 public:
  void cancel() { cancelled = true; }
  bool isCancelled() const { return cancelled; }

 private:
  std::atomic<bool> cancelled{false};
};

// Worker has virtual operations (SimulatedWorker overrides them) but, like
// Clock, no virtual destructor: workers are made with std::make_shared of
// their concrete type, so the right destructor always runs.
class Worker : public std::enable_shared_from_this<Worker> {
 public:
  using Task = std::function<void()>;
  using ScheduledTask = std::function<bool()>;  // true: run again
  using asio_worker = std::unique_ptr<boost::asio::io_service::work>;

  // No thread yet; tasks posted before start wait in the queue.
  Worker(std::weak_ptr<Scheduler> scheduler, std::shared_ptr<Clock> clock);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues the task and returns at once. Any thread.
  virtual void task(Task f);
  // start(promise) with a fresh promise, without waiting for it.
  virtual void start();
  // Starts the worker's one thread; the promise is fulfilled as soon as the
  // thread runs, before its first task. A later start starts no second
  // thread (it only fulfils its promise).
  virtual void start(std::shared_ptr<std::promise<void>> start_promise);
  // Runs what is queued (tasks posted while it drains included), ends the
  // thread and returns when it has ended. Tasks posted afterwards never run.
  // Not from the worker's own thread. A second close changes nothing.
  virtual void close();
  // close has begun: tasks posted from now on may never run. Any thread.
  bool isClosed() const { return closed_; }
  // start has been called: before it no task runs. Any thread.
  bool isStarted() const { return started_; }
  // close has joined the thread: no task runs any more. Any thread.
  bool hasEnded() const { return ended_; }
  // Runs `f` once on this worker after `delay` (in whole milliseconds,
  // truncated toward zero). Does nothing when the scheduler is gone. Any
  // thread.
  virtual std::shared_ptr<ScheduledTaskReference> scheduleFromNow(Task f, duration delay);
  // Cancels a timed task; it is skipped when due. Any thread.
  virtual void unschedule(std::shared_ptr<ScheduledTaskReference> id);
  // Runs `f` on this worker one period from now and then about once a period
  // while it returns true; each next delay is the period less the lateness of
  // the run just made, at least 0. Any thread.
  virtual void scheduleEvery(ScheduledTask f, duration period);
  // As above, with `next_delay` before the first run.
  void scheduleEvery(ScheduledTask f, duration period, duration next_delay);
  // The caller is this worker's thread. False everywhere before start. Any
  // thread.
  virtual bool isCurrent() const { return thread_id_ == std::this_thread::get_id(); }

  // A task that calls `f` with a strong reference to this worker, or does
  // nothing when the worker no longer exists.
  Task safeTask(std::function<void(std::shared_ptr<Worker>)> f);

  // Work that many objects hand this worker often and in bursts (the
  // streams' packets to send): each item queued with taskCoalesced has
  // runCoalesced called once on the worker, by one task that serves every
  // item queued until it runs. An item queued twice before then runs twice.
  // The queue holds the shared pointer (a strong reference) until the item
  // has run. Queueing allocates nothing once the queue has grown.
  class Coalesced {
   public:
    virtual void runCoalesced() = 0;

   protected:
    ~Coalesced() = default;
  };
  // Any thread.
  void taskCoalesced(std::shared_ptr<Coalesced> item);

 protected:
  // Not owned: the pool's scheduler.
  std::weak_ptr<Scheduler> scheduler_;
  std::shared_ptr<Clock> clock_;
  boost::asio::io_service service_;
  // Keeps the run loop waiting while the queue is empty; released by close.
  asio_worker service_worker_;
  boost::thread_group group_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> ended_{false};  // set by close once the thread has ended
  // Set by the first start: a worker's queue never runs on two threads.
  std::atomic<bool> started_{false};
  // The thread that runs the queue; set by that thread before its first task.
  std::atomic<std::thread::id> thread_id_{};

 private:
  // Worker: runs every item queued with taskCoalesced.
  void runCoalesced();

  std::mutex coalesced_mutex_;  // guards coalesced_
  std::vector<std::shared_ptr<Coalesced>> coalesced_;
  std::vector<std::shared_ptr<Coalesced>> coalesced_running_;  // worker
};

}  // namespace ferux

#endif  // FERUX_THREAD_WORKER_H_
