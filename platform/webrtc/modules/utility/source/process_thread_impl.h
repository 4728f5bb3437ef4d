// The engine's process thread: runs due modules and posted tasks on one
// named std::thread. Modules are called without any lock held, so they may
// call back into the process thread (WakeUp, PostTask, RegisterModule,
// DeRegisterModule) from Process.
#ifndef PLATFORM_WEBRTC_MODULES_UTILITY_SOURCE_PROCESS_THREAD_IMPL_H_
#define PLATFORM_WEBRTC_MODULES_UTILITY_SOURCE_PROCESS_THREAD_IMPL_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "modules/utility/include/process_thread.h"

namespace webrtc {

class ProcessThreadImpl : public ProcessThread {
 public:
  explicit ProcessThreadImpl(const char* thread_name);
  ~ProcessThreadImpl() override;

  void Start() override;
  void Stop() override;
  void WakeUp(Module* module) override;
  void PostTask(std::unique_ptr<QueuedTask> task) override;
  void RegisterModule(Module* module, const rtc::Location& from) override;
  void DeRegisterModule(Module* module) override;

 private:
  struct ModuleEntry {
    Module* module;
    rtc::Location location;
    int64_t next_callback_ms = kAskModule;
    bool removed = false;  // deregistered; erased once no call is inside it
  };
  static constexpr int64_t kAskModule = -1;

  void Run();
  // One pass: runs due modules, then posted tasks; returns the time of the
  // next due module (or kNoModuleDue). Called with `lock` held; releases it
  // around every call into a module or task.
  int64_t ProcessOnce(std::unique_lock<std::mutex>& lock);
  // Whether the caller is the process thread; with mutex_ held.
  bool OnThreadLocked() const;

  const std::string thread_name_;

  std::mutex mutex_;
  std::condition_variable wake_cv_;  // the thread waits here
  std::condition_variable idle_cv_;  // DeRegisterModule waits here
  // state, guarded by mutex_
  std::list<ModuleEntry> modules_;  // stable iterators across unlocked calls
  std::deque<std::unique_ptr<QueuedTask>> queue_;
  Module* running_module_ = nullptr;  // module the thread is inside, if any
  bool woken_ = false;
  bool stop_ = false;
  std::thread::id thread_id_;  // id of the running thread, set by Run
  std::thread thread_;         // joinable while started; written only by Start/Stop
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_UTILITY_SOURCE_PROCESS_THREAD_IMPL_H_
