// webrtc::ProcessThread: one named thread that runs registered modules when
// they are due and tasks posted to it.
#ifndef PLATFORM_WEBRTC_MODULES_UTILITY_INCLUDE_PROCESS_THREAD_H_
#define PLATFORM_WEBRTC_MODULES_UTILITY_INCLUDE_PROCESS_THREAD_H_

#include <memory>

#include "api/task_queue/queued_task.h"
#include "modules/include/module.h"
#include "rtc_base/location.h"

namespace webrtc {

class ProcessThread {
 public:
  // A stopped process thread; `thread_name` (a literal or longer-lived
  // text) names its thread once started.
  static std::unique_ptr<ProcessThread> Create(const char* thread_name);

  // Stops the thread if it still runs.
  virtual ~ProcessThread() = default;

  // Starts the thread; nothing when it runs.
  virtual void Start() = 0;
  // Stops and joins the thread; tasks not yet run are freed unrun. Modules
  // stay registered. Must not be called on the thread itself.
  virtual void Stop() = 0;
  // Makes `module` be asked for its next process time (and processed when
  // due) as soon as the thread gets to it.
  virtual void WakeUp(Module* module) = 0;
  // Runs `task` on the thread, after the tasks posted before it.
  virtual void PostTask(std::unique_ptr<QueuedTask> task) = 0;
  // Adds `module`; it stays until DeRegisterModule. Registering a module
  // twice is a programming error.
  virtual void RegisterModule(Module* module, const rtc::Location& from) = 0;
  // Removes `module`. Returns only when the thread is not inside that
  // module's TimeUntilNextProcess or Process (unless called from there), so
  // the module may be destroyed right after. Unknown modules are ignored.
  virtual void DeRegisterModule(Module* module) = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_UTILITY_INCLUDE_PROCESS_THREAD_H_
