#include "thread/Worker.h"

#include <chrono>
#include <utility>

#include "logger.h"
#include "thread/Scheduler.h"

namespace ferux {

Worker::Worker(std::weak_ptr<Scheduler> scheduler, std::shared_ptr<Clock> clock)
    : scheduler_(std::move(scheduler)),
      clock_(std::move(clock)),
      service_worker_(std::make_unique<boost::asio::io_service::work>(service_)) {}

void Worker::task(Task f) { service_.post(std::move(f)); }

void Worker::start() { start(std::make_shared<std::promise<void>>()); }

void Worker::start(std::shared_ptr<std::promise<void>> start_promise) {
  if (started_.exchange(true)) {
    start_promise->set_value();
    return;
  }
  // Read here, not on the new thread: a close that overlaps the thread's
  // first steps must still drain what was queued.
  const bool closed_before_start = closed_;
  auto self = shared_from_this();
  group_.create_thread([self, start_promise, closed_before_start]() mutable {
    // Moved out of the thread object so that the reference ends with the
    // thread, not when the worker destroys its thread group.
    auto worker = std::move(self);
    auto promise = std::move(start_promise);
    worker->thread_id_ = std::this_thread::get_id();
    promise->set_value();
    if (closed_before_start) {
      return;
    }
    try {
      worker->service_.run();
    } catch (...) {
      FERUX_CHECK(false, "An exception has been thrown inside a worker task");
    }
  });
}

void Worker::close() {
  closed_ = true;
  service_worker_.reset();
  group_.join_all();
  ended_ = true;
  service_.stop();
}

std::shared_ptr<ScheduledTaskReference> Worker::scheduleFromNow(Task f, duration delay) {
  auto id = std::make_shared<ScheduledTaskReference>();
  auto scheduler = scheduler_.lock();
  if (!scheduler) {
    return id;
  }
  // duration_cast truncates toward zero.
  const auto delay_ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay);
  // The hand-off runs once, on a servicing thread, and only posts the run
  // task, which takes the task over.
  auto hand_off = [f = std::move(f), id](std::shared_ptr<Worker> worker) mutable {
    worker->task(worker->safeTask([f = std::move(f), id](std::shared_ptr<Worker>) {
      if (!id->isCancelled()) {
        f();
      }
    }));
  };
  scheduler->scheduleFromNow(safeTask(std::move(hand_off)), delay_ms);
  return id;
}

void Worker::unschedule(std::shared_ptr<ScheduledTaskReference> id) { id->cancel(); }

void Worker::scheduleEvery(ScheduledTask f, duration period) { scheduleEvery(std::move(f), period, period); }

void Worker::scheduleEvery(ScheduledTask f, duration period, duration next_delay) {
  const time_point start = clock_->now();
  std::shared_ptr<Clock> clock = clock_;
  // Runs once: the next run is a new timed task that takes `f` over.
  auto run = [start, period, next_delay, f = std::move(f), clock](std::shared_ptr<Worker> worker) mutable {
    if (!f()) {
      return;
    }
    // Plan the next run one period after this run's planned time, so time
    // spent in the queues and in the task does not add up.
    const duration lateness = clock->now() - start - next_delay;
    duration delay = period - lateness;
    if (delay < duration::zero()) {
      delay = duration::zero();
    }
    worker->scheduleEvery(std::move(f), period, delay);
  };
  scheduleFromNow(safeTask(std::move(run)), next_delay);
}

void Worker::taskCoalesced(std::shared_ptr<Coalesced> item) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(coalesced_mutex_);
    first = coalesced_.empty();
    coalesced_.push_back(std::move(item));
  }
  // A task that runs lives no longer than the worker, whose thread holds it;
  // one that never runs (posted after close) is dropped with it.
  if (first) {
    task([this] { runCoalesced(); });
  }
}

void Worker::runCoalesced() {
  {
    std::lock_guard<std::mutex> lock(coalesced_mutex_);
    coalesced_.swap(coalesced_running_);
  }
  for (const std::shared_ptr<Coalesced>& item : coalesced_running_) {
    item->runCoalesced();
  }
  coalesced_running_.clear();
}

Worker::Task Worker::safeTask(std::function<void(std::shared_ptr<Worker>)> f) {
  std::weak_ptr<Worker> weak_this = shared_from_this();
  return [f = std::move(f), weak_this] {
    if (auto worker = weak_this.lock()) {
      f(std::move(worker));
    }
  };
}

}  // namespace ferux
