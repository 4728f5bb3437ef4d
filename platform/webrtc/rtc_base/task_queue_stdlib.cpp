#include "rtc_base/task_queue_stdlib.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "rtc_base/checks.h"
#include "rtc_base/platform_thread.h"
#include "rtc_base/time_utils.h"

namespace webrtc {
namespace {

rtc::ThreadPriority ToThreadPriority(TaskQueueFactory::Priority priority) {
  switch (priority) {
    case TaskQueueFactory::Priority::HIGH: return rtc::ThreadPriority::kHigh;
    case TaskQueueFactory::Priority::LOW: return rtc::ThreadPriority::kLow;
    case TaskQueueFactory::Priority::NORMAL: break;
  }
  return rtc::ThreadPriority::kNormal;
}

// Owns its thread; Delete() stops and joins it, then frees what is pending.
class TaskQueueStdlib final : public TaskQueueBase {
 public:
  TaskQueueStdlib(absl::string_view name, rtc::ThreadPriority priority)
      : name_(name), priority_(priority), thread_([this] { ProcessTasks(); }) {
    // Named before the queue is handed out, so the name is listed from then on.
    rtc::SetThreadName(thread_.native_handle(), name_.c_str());
  }

  void Delete() override {
    RTC_CHECK(!IsCurrent()) << "a task queue cannot delete itself";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
    delete this;  // frees the pending tasks unrun, on this thread
  }

  void PostTask(std::unique_ptr<QueuedTask> task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

  void PostDelayedTask(std::unique_ptr<QueuedTask> task, uint32_t milliseconds) override {
    const int64_t due_us = rtc::TimeMicros() + int64_t{milliseconds} * rtc::kNumMicrosecsPerMillisec;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delayed_.emplace(DelayedKey{due_us, next_sequence_++}, std::move(task));
    }
    cv_.notify_one();
  }

 private:
  struct DelayedKey {
    int64_t due_us;
    uint64_t sequence;  // posting order among tasks due at the same time
    bool operator<(const DelayedKey& other) const {
      return due_us != other.due_us ? due_us < other.due_us : sequence < other.sequence;
    }
  };

  ~TaskQueueStdlib() override = default;

  // Next task to run, or null when the queue quits. Due delayed tasks come
  // first so that a stream of immediate tasks cannot starve them.
  std::unique_ptr<QueuedTask> NextTask() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (quit_) return nullptr;
      if (!delayed_.empty()) {
        auto first = delayed_.begin();
        if (first->first.due_us <= rtc::TimeMicros()) {
          std::unique_ptr<QueuedTask> task = std::move(first->second);
          delayed_.erase(first);
          return task;
        }
      }
      if (!pending_.empty()) {
        std::unique_ptr<QueuedTask> task = std::move(pending_.front());
        pending_.pop_front();
        return task;
      }
      if (delayed_.empty()) {
        cv_.wait(lock);
      } else {
        const int64_t wait_us = delayed_.begin()->first.due_us - rtc::TimeMicros();
        if (wait_us > 0) cv_.wait_for(lock, std::chrono::microseconds(wait_us));
      }
    }
  }

  void ProcessTasks() {
    rtc::SetCurrentThreadPriority(priority_);
    CurrentTaskQueueSetter set_current(this);
    while (std::unique_ptr<QueuedTask> task = NextTask()) {
      if (!task->Run()) task.release();  // the task now owns itself
    }
  }

  // fixed
  const std::string name_;
  const rtc::ThreadPriority priority_;

  // state, guarded by mutex_
  std::mutex mutex_;
  std::condition_variable cv_;
  bool quit_ = false;
  std::deque<std::unique_ptr<QueuedTask>> pending_;
  std::map<DelayedKey, std::unique_ptr<QueuedTask>> delayed_;
  uint64_t next_sequence_ = 0;

  // owned; declared last so it starts after the members it uses
  std::thread thread_;
};

class TaskQueueStdlibFactory final : public TaskQueueFactory {
 public:
  std::unique_ptr<TaskQueueBase, TaskQueueDeleter> CreateTaskQueue(absl::string_view name,
                                                                   Priority priority) const override {
    return std::unique_ptr<TaskQueueBase, TaskQueueDeleter>(new TaskQueueStdlib(name, ToThreadPriority(priority)));
  }
};

}  // namespace

std::unique_ptr<TaskQueueFactory> CreateTaskQueueStdlibFactory() { return std::make_unique<TaskQueueStdlibFactory>(); }

}  // namespace webrtc
