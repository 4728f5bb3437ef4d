// The workers of the connection agent and the one Scheduler that serves the
// timed tasks of all of them. Constructed, started and closed from one thread
// (the script thread); the worker list never changes after construction.
#ifndef FERUX_THREAD_THREADPOOL_H_
#define FERUX_THREAD_THREADPOOL_H_

#include <memory>
#include <vector>

#include "thread/Scheduler.h"
#include "thread/Worker.h"

namespace ferux {

class ThreadPool {
 public:
  // Starts the scheduler's 2 servicing threads at once; the workers are made
  // but not started.
  explicit ThreadPool(unsigned int num_workers);
  // close(), then releases the scheduler and the workers.
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Returns when every worker's thread runs.
  void start();
  // Closes the workers in order (each drains its queue), then stops the
  // scheduler without waiting for pending entries, which could only post to
  // the closed workers: returns once the threads have ended. Connections
  // bound to the workers are not closed.
  void close();

  // The worker with the fewest shared owners; the first on a tie. Null for an
  // empty pool.
  std::shared_ptr<Worker> getLessUsedWorker();

 private:
  std::vector<std::shared_ptr<Worker>> workers_;
  std::shared_ptr<Scheduler> scheduler_;
};

}  // namespace ferux

#endif  // FERUX_THREAD_THREADPOOL_H_
