// webrtc::Module: periodic work that a webrtc::ProcessThread drives.
#ifndef PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_H_
#define PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_H_

#include <cstdint>

namespace webrtc {

class ProcessThread;

class Module {
 public:
  // Milliseconds until Process() should run next (0 or less: now). Called on
  // the process thread.
  virtual int64_t TimeUntilNextProcess() = 0;
  // The periodic work. Called on the process thread.
  virtual void Process() = 0;
  // Told the process thread on RegisterModule and null on DeRegisterModule,
  // on the registering thread.
  virtual void ProcessThreadAttached(ProcessThread* process_thread) { (void)process_thread; }

 protected:
  virtual ~Module() = default;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_H_
