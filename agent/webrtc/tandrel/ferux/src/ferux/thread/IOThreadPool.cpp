/*
 * Keeps a fixed set of IO workers, with their shared-pointer use counts as the load measure.
 */
#include "thread/IOThreadPool.h"

#include "thread/PoolHelpers.h"

namespace ferux {

IOThreadPool::IOThreadPool(unsigned int num_io_workers) {
  io_workers_.reserve(num_io_workers);
  for (unsigned int i = 0; i < num_io_workers; ++i) {
    io_workers_.push_back(std::make_shared<IOWorker>());
  }
}

// May follow an explicit close: an IO worker's second close returns at once.
IOThreadPool::~IOThreadPool() { close(); }

void IOThreadPool::start() { startAll(io_workers_); }

void IOThreadPool::close() {
  for (const auto& io_worker : io_workers_) {
    io_worker->close();
  }
}

// Use counts 3, 2, 2 pick the second.
std::shared_ptr<IOWorker> IOThreadPool::getLessUsedIOWorker() { return lessUsed(io_workers_); }

}  // namespace ferux
