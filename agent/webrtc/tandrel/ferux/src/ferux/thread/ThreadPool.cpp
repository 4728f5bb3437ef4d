#include "thread/ThreadPool.h"

#include "lib/Clock.h"
#include "thread/PoolHelpers.h"

namespace ferux {

namespace {
constexpr int kSchedulerThreads = 2;
}  // namespace

ThreadPool::ThreadPool(unsigned int num_workers) : scheduler_(std::make_shared<Scheduler>(kSchedulerThreads)) {
  workers_.reserve(num_workers);
  for (unsigned int i = 0; i < num_workers; ++i) {
    workers_.push_back(std::make_shared<Worker>(scheduler_, std::make_shared<SteadyClock>()));
  }
}

ThreadPool::~ThreadPool() { close(); }

void ThreadPool::start() { startAll(workers_); }

void ThreadPool::close() {
  for (const auto& worker : workers_) {
    worker->close();
  }
  // Every scheduler entry only posts to one of these workers, and a closed
  // worker runs nothing: what is still pending (cancelled entries and the
  // next runs of periodic tasks) can have no effect, so it is not waited for.
  scheduler_->stop(false);
}

std::shared_ptr<Worker> ThreadPool::getLessUsedWorker() { return lessUsed(workers_); }

}  // namespace ferux
