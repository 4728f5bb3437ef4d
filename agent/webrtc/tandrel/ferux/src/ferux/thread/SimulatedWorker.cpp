#include "thread/SimulatedWorker.h"

#include <utility>

namespace ferux {

SimulatedWorker::SimulatedWorker(std::shared_ptr<SimulatedClock> the_clock)
    : Worker(std::weak_ptr<Scheduler>(), the_clock), clock_(std::move(the_clock)) {}

void SimulatedWorker::task(Task f) { tasks_.push_back(std::move(f)); }

void SimulatedWorker::close() {
  tasks_.clear();
  scheduled_tasks_.clear();
}

std::shared_ptr<ScheduledTaskReference> SimulatedWorker::scheduleFromNow(Task f, duration delay) {
  auto id = std::make_shared<ScheduledTaskReference>();
  // Equal keys are kept in insertion order; none replaces another.
  scheduled_tasks_.emplace(clock_->now() + delay, [f = std::move(f), id] {
    if (!id->isCancelled()) {
      f();
    }
  });
  return id;
}

void SimulatedWorker::executeTasks() {
  std::list<Task> pass;
  pass.swap(tasks_);
  for (auto& f : pass) {
    f();
  }
}

void SimulatedWorker::executePastScheduledTasks() {
  const time_point now = clock_->now();
  std::multimap<time_point, Task> due;
  // Move the due entries out first: tasks may schedule new ones while they run.
  auto end = scheduled_tasks_.upper_bound(now);
  for (auto it = scheduled_tasks_.begin(); it != end;) {
    auto next = std::next(it);
    due.insert(due.end(), scheduled_tasks_.extract(it));
    it = next;
  }
  for (auto& entry : due) {
    entry.second();
  }
}

}  // namespace ferux
