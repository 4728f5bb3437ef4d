// The IO workers of the connection agent. Constructed, started and closed from
// one thread (the script thread); the list never changes after construction.
#ifndef FERUX_THREAD_IOTHREADPOOL_H_
#define FERUX_THREAD_IOTHREADPOOL_H_

#include <memory>
#include <vector>

#include "thread/IOWorker.h"

namespace ferux {

class IOThreadPool {
 public:
  // Makes the IO workers; starts none.
  explicit IOThreadPool(unsigned int num_io_workers);
  ~IOThreadPool();

  IOThreadPool(const IOThreadPool&) = delete;
  IOThreadPool& operator=(const IOThreadPool&) = delete;

  // Returns when every loop thread runs.
  void start();
  // Closes the IO workers in order. The ICE agents of connections bound to
  // them get no more callbacks; the connections are not closed.
  void close();

  // The IO worker with the fewest shared owners; the first on a tie. Null for
  // an empty pool.
  std::shared_ptr<IOWorker> getLessUsedIOWorker();

 private:
  std::vector<std::shared_ptr<IOWorker>> io_workers_;
};

}  // namespace ferux

#endif  // FERUX_THREAD_IOTHREADPOOL_H_
