#include "modules/utility/source/process_thread_impl.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "rtc_base/checks.h"
#include "rtc_base/logging.h"
#include "rtc_base/platform_thread.h"
#include "rtc_base/time_utils.h"

namespace webrtc {
namespace {

constexpr int64_t kNoModuleDue = std::numeric_limits<int64_t>::max();
// Upper bound of one sleep, so a module that asks for a far time is asked
// again now and then.
constexpr int64_t kMaxWaitMs = 60 * 1000;

}  // namespace

std::unique_ptr<ProcessThread> ProcessThread::Create(const char* thread_name) {
  return std::make_unique<ProcessThreadImpl>(thread_name);
}

ProcessThreadImpl::ProcessThreadImpl(const char* thread_name) : thread_name_(thread_name) {}

ProcessThreadImpl::~ProcessThreadImpl() { Stop(); }

bool ProcessThreadImpl::OnThreadLocked() const { return thread_id_ == std::this_thread::get_id(); }

void ProcessThreadImpl::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  // Named before Start returns, so the name is listed from then on.
  rtc::SetThreadName(thread_.native_handle(), thread_name_.c_str());
}

void ProcessThreadImpl::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    RTC_CHECK(!OnThreadLocked()) << "a process thread cannot stop itself";
    stop_ = true;
  }
  wake_cv_.notify_one();
  thread_.join();
  std::deque<std::unique_ptr<QueuedTask>> unrun;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_id_ = std::thread::id();
    unrun.swap(queue_);
  }
  // `unrun` frees the tasks here, without the lock.
}

void ProcessThreadImpl::WakeUp(Module* module) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (ModuleEntry& entry : modules_) {
      if (entry.module == module) entry.next_callback_ms = kAskModule;
    }
    woken_ = true;
  }
  wake_cv_.notify_one();
}

void ProcessThreadImpl::PostTask(std::unique_ptr<QueuedTask> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    woken_ = true;
  }
  wake_cv_.notify_one();
}

void ProcessThreadImpl::RegisterModule(Module* module, const rtc::Location& from) {
  RTC_DCHECK(module);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ModuleEntry& entry : modules_) {
      RTC_DCHECK(entry.module != module || entry.removed) << "module registered twice, from " << from.ToString();
      if (entry.module == module && !entry.removed) return;
    }
    modules_.push_back(ModuleEntry{module, from});
    woken_ = true;
  }
  module->ProcessThreadAttached(this);
  wake_cv_.notify_one();
}

void ProcessThreadImpl::DeRegisterModule(Module* module) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = std::find_if(modules_.begin(), modules_.end(),
                           [&](const ModuleEntry& entry) { return entry.module == module && !entry.removed; });
    if (it == modules_.end()) return;
    // Marked first: the thread calls a removed module no more, so the wait
    // below ends even while the thread keeps processing.
    it->removed = true;
    if (!OnThreadLocked()) idle_cv_.wait(lock, [&] { return running_module_ != module; });
    // Unless called from inside the module's own call, the entry goes now;
    // otherwise the thread erases it when that call returns.
    if (running_module_ != module) {
      modules_.remove_if([&](const ModuleEntry& entry) { return entry.module == module && entry.removed; });
    }
  }
  module->ProcessThreadAttached(nullptr);
}

int64_t ProcessThreadImpl::ProcessOnce(std::unique_lock<std::mutex>& lock) {
  int64_t next_due_ms = kNoModuleDue;
  // One clock reading serves the pass, read again only after a call into a
  // module (which takes time): with a module per stream, a wake-up costs a
  // comparison per module that is not due, not two clock readings each.
  int64_t now_ms = rtc::TimeMillis();
  for (auto it = modules_.begin(); it != modules_.end() && !stop_;) {
    if (it->removed) {  // deregistered while the thread was inside it
      it = modules_.erase(it);
      continue;
    }
    if (it->next_callback_ms != kAskModule && it->next_callback_ms > now_ms) {
      next_due_ms = std::min(next_due_ms, it->next_callback_ms);
      ++it;
      continue;
    }
    Module* const module = it->module;
    running_module_ = module;
    if (it->next_callback_ms == kAskModule) {
      lock.unlock();
      const int64_t wait_ms = module->TimeUntilNextProcess();
      now_ms = rtc::TimeMillis();
      lock.lock();
      it->next_callback_ms = now_ms + std::max<int64_t>(wait_ms, 0);
    }
    if (!it->removed && it->next_callback_ms <= now_ms) {
      lock.unlock();
      module->Process();
      const int64_t wait_ms = module->TimeUntilNextProcess();
      now_ms = rtc::TimeMillis();
      lock.lock();
      it->next_callback_ms = now_ms + std::max<int64_t>(wait_ms, 0);
    }
    running_module_ = nullptr;
    idle_cv_.notify_all();
    if (it->removed) {
      it = modules_.erase(it);
      continue;
    }
    next_due_ms = std::min(next_due_ms, it->next_callback_ms);
    ++it;
  }
  while (!queue_.empty() && !stop_) {
    std::unique_ptr<QueuedTask> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (!task->Run()) task.release();  // the task now owns itself
    task.reset();
    lock.lock();
  }
  return next_due_ms;
}

void ProcessThreadImpl::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  thread_id_ = std::this_thread::get_id();
  while (!stop_) {
    woken_ = false;
    const int64_t next_due_ms = ProcessOnce(lock);
    if (stop_ || woken_) continue;
    const int64_t wait_ms = std::min(next_due_ms - rtc::TimeMillis(), kMaxWaitMs);
    if (wait_ms > 0) wake_cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return stop_ || woken_; });
  }
}

}  // namespace webrtc
