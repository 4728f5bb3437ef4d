// The timed-task scheduler of a thread pool: its servicing threads sleep until
// the earliest due time, take the entry off the queue and run its function.
// The functions that workers schedule only post to their worker, so no
// connection code runs on a servicing thread.
//
// Due times are wall-clock (system clock) points: setting the clock forward
// makes pending entries due sooner, setting it back makes them due later.
#ifndef FERUX_THREAD_SCHEDULER_H_
#define FERUX_THREAD_SCHEDULER_H_

#include <boost/function.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

class Scheduler {
 public:
  using Function = boost::function<void()>;

  // Starts `n_threads` servicing threads at once.
  explicit Scheduler(int n_threads);
  // stop(false): pending entries are destroyed without being run.
  ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Queues `f` for `due`; entries with equal due times keep the order in which
  // they were added. Any thread.
  void schedule(Function f, std::chrono::system_clock::time_point due);
  void scheduleFromNow(Function f, std::chrono::milliseconds delay);

  // drain true: the threads run the queue empty, waiting for every entry's due
  // time; false: they end at their next check, leaving entries unrun. Returns
  // when every servicing thread has ended. Not from a servicing thread.
  void stop(bool drain);

 private:
  // The body of each servicing thread.
  void serviceQueue();

  // Guarded by new_task_mutex_: the queue and both stop flags.
  std::multimap<std::chrono::system_clock::time_point, Function> task_queue_;
  std::condition_variable new_task_scheduled_;
  std::mutex new_task_mutex_;
  std::atomic<int32_t> n_threads_servicing_queue_;
  bool stop_requested_ = false;
  bool stop_when_empty_ = false;
  boost::thread_group group_;
};

#endif  // FERUX_THREAD_SCHEDULER_H_
