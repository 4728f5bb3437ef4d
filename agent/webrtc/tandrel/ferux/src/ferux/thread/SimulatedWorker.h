// A worker without threads for tests: posted and timed tasks run only when the
// test calls executeTasks or executePastScheduledTasks, and timed tasks fall
// due by a simulated clock. Driven from one thread.
#ifndef FERUX_THREAD_SIMULATEDWORKER_H_
#define FERUX_THREAD_SIMULATEDWORKER_H_

#include <list>
#include <map>
#include <memory>

#include "lib/Clock.h"
#include "thread/Worker.h"

namespace ferux {

class SimulatedWorker : public Worker {
 public:
  // The clock serves both as the worker's Clock and as the due-time source.
  explicit SimulatedWorker(std::shared_ptr<SimulatedClock> the_clock);

  void task(Task f) override;
  void start() override {}
  // Does nothing; the promise is not fulfilled.
  void start(std::shared_ptr<std::promise<void>>) override {}
  // Discards every posted and timed task without running it.
  void close() override;
  // True on every thread: the worker has no thread of its own, its tasks run
  // on the thread that drives it.
  bool isCurrent() const override { return true; }
  // Stores the task under the simulated now plus the delay (full
  // nanoseconds). Tasks with the same due time are all kept, in the order in
  // which they were scheduled.
  std::shared_ptr<ScheduledTaskReference> scheduleFromNow(Task f, duration delay) override;

  // Runs the posted tasks in order. Tasks posted while they run wait for the
  // next pass.
  void executeTasks();
  // Runs, in time order, every timed task due at the clock's reading taken at
  // the call. Tasks scheduled while they run wait for the next pass.
  void executePastScheduledTasks();

 private:
  std::shared_ptr<SimulatedClock> clock_;
  std::list<Task> tasks_;
  std::multimap<time_point, Task> scheduled_tasks_;
};

}  // namespace ferux

#endif  // FERUX_THREAD_SIMULATEDWORKER_H_
