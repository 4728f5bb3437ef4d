// A barrier through a worker's queue: for a party that has just changed
// what the worker's tasks read (a sink pointer, say) and must know that no
// task still uses the old value before it goes on (frees the sink).
#ifndef FERUX_THREAD_WORKERBARRIER_H_
#define FERUX_THREAD_WORKERBARRIER_H_

#include "thread/Worker.h"

namespace ferux {

// Returns once the task that `worker` runs at the call, and every task
// queued before the call, has ended: a no-op posted behind them has run.
// Returns at once on the worker itself (the task in progress is the
// caller's own), before the worker has started (no task has begun) and
// after its thread has ended; the wait also ends when the thread ends
// without running the no-op (closed meanwhile). The caller holds no lock
// that the worker's tasks take.
void awaitQueuedTasks(Worker& worker);

}  // namespace ferux

#endif  // FERUX_THREAD_WORKERBARRIER_H_
