// Checks of the thread that an operation claims to run on: the entry of an
// operation that its header calls worker-only (or IO-worker-only) states it
// with FERUX_ON_WORKER / FERUX_ON_IO_WORKER. In the sanitizer configurations
// (FERUX_THREAD_CHECKS, set by the build) a call on any other thread aborts
// with the operation's name, so a race is caught where it starts; in other
// builds the checks compile to nothing.
//
// An owner that is null checks nothing (an object made without a worker).
#ifndef FERUX_THREAD_THREADCHECK_H_
#define FERUX_THREAD_THREADCHECK_H_

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ferux {
namespace thread_check {

// `owner`: anything with isCurrent() (a Worker or an IOWorker), or null.
template <typename Owner>
inline void checkOnThread(const Owner* owner, const char* operation, const char* thread) {
  if (owner != nullptr && !owner->isCurrent()) {
    std::fprintf(stderr, "thread check failed: %s called off its %s thread\n", operation, thread);
    std::abort();
  }
}

template <typename Owner>
inline void checkOnThread(const std::shared_ptr<Owner>& owner, const char* operation, const char* thread) {
  checkOnThread(owner.get(), operation, thread);
}

}  // namespace thread_check
}  // namespace ferux

#if defined(FERUX_THREAD_CHECKS)
// `owner` is a shared or plain pointer to the Worker or IOWorker.
#define FERUX_ON_WORKER(owner, operation) ::ferux::thread_check::checkOnThread((owner), operation, "worker")
#define FERUX_ON_IO_WORKER(owner, operation) ::ferux::thread_check::checkOnThread((owner), operation, "IO worker")
#else
#define FERUX_ON_WORKER(owner, operation) ((void)0)
#define FERUX_ON_IO_WORKER(owner, operation) ((void)0)
#endif

#endif  // FERUX_THREAD_THREADCHECK_H_
