// A task thread: one Boost.Asio I/O service, a work guard that keeps it
// running while its queue is empty, and one thread that runs it from
// construction to destruction. Tasks run one at a time, in queueing order.
//
// Also a process-wide pool of four such services (getIOService). Both are
// exported from the add-on that links this code, for other add-ons.
#ifndef COMMON_IOSERVICE_H_
#define COMMON_IOSERVICE_H_

#include <atomic>
#include <functional>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/thread.hpp>

#define QUIB_COMMON_EXPORT __attribute__((visibility("default")))

namespace quib_base {

class QUIB_COMMON_EXPORT IOService {
 public:
  // Starts the thread; a failure to create it throws the threading
  // library's exception.
  IOService();
  // Stops the service (a task in progress finishes, queued tasks never run),
  // joins the thread and discards what is still queued. Never on the
  // service's own thread: the join would fail and end the process.
  virtual ~IOService();

  IOService(const IOService&) = delete;
  IOService& operator=(const IOService&) = delete;

  // Queues `task` to run later on the service thread, also when called on
  // that thread. Any thread. A task that throws ends the process.
  void post(std::function<void()> task);

  // The queue itself, for users that dispatch or post onto it directly.
  boost::asio::io_context& service() { return m_service; }

 private:
  std::atomic<int> m_count{0};  // tasks handed to post that have not finished
  boost::asio::io_context m_service;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  boost::thread m_thread;  // last: starts running m_service at construction
};

// One of the four services of the process-wide pool, picked at random; the
// first call creates the four (and their threads). Any thread.
QUIB_COMMON_EXPORT std::shared_ptr<IOService> getIOService();

}  // namespace quib_base

#endif  // COMMON_IOSERVICE_H_
