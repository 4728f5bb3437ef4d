#include "thread/Scheduler.h"

#include "logger.h"

Scheduler::Scheduler(int n_threads) : n_threads_servicing_queue_(n_threads) {
  for (int i = 0; i < n_threads; ++i) {
    group_.create_thread([this] { serviceQueue(); });
  }
}

Scheduler::~Scheduler() {
  stop(false);
  FERUX_CHECK(n_threads_servicing_queue_ == 0, "Scheduler destroyed with running threads");
}

void Scheduler::schedule(Function f, std::chrono::system_clock::time_point due) {
  {
    std::lock_guard<std::mutex> lock(new_task_mutex_);
    // multimap inserts equal keys after the existing ones: FIFO among equals.
    task_queue_.emplace(due, std::move(f));
  }
  new_task_scheduled_.notify_one();
}

void Scheduler::scheduleFromNow(Function f, std::chrono::milliseconds delay) {
  schedule(std::move(f), std::chrono::system_clock::now() + delay);
}

void Scheduler::stop(bool drain) {
  {
    std::lock_guard<std::mutex> lock(new_task_mutex_);
    if (drain) {
      stop_when_empty_ = true;
    } else {
      stop_requested_ = true;
    }
  }
  new_task_scheduled_.notify_all();
  group_.join_all();
}

void Scheduler::serviceQueue() {
  std::unique_lock<std::mutex> lock(new_task_mutex_);
  while (!stop_requested_) {
    if (stop_when_empty_ && task_queue_.empty()) {
      break;
    }
    if (task_queue_.empty()) {
      new_task_scheduled_.wait(lock);
      continue;
    }
    // Sleep until the earliest entry is due; an earlier entry added meanwhile,
    // or a stop, wakes us to look again.
    bool due = false;
    bool leave = false;
    while (!due) {
      // A copy: wait_until keeps reading it while the mutex is released, and
      // another thread may take the entry meanwhile.
      const auto earliest = task_queue_.begin()->first;
      new_task_scheduled_.wait_until(lock, earliest);
      if (stop_requested_) {
        leave = true;
        break;
      }
      if (task_queue_.empty()) {
        break;
      }
      due = task_queue_.begin()->first <= std::chrono::system_clock::now();
    }
    if (leave) {
      break;
    }
    if (!due) {
      continue;
    }
    Function f = std::move(task_queue_.begin()->second);
    task_queue_.erase(task_queue_.begin());
    lock.unlock();
    try {
      f();
    } catch (...) {
      --n_threads_servicing_queue_;
      FERUX_CHECK(false, "An exception has been thrown inside Scheduler");
    }
    // Destroy what the function holds outside the lock.
    f.clear();
    lock.lock();
  }
  --n_threads_servicing_queue_;
}
