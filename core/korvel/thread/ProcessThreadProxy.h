// A call's view of a process thread shared by every call of the process.
// The call owns the proxy; the proxy only forwards to the shared thread,
// which runs from library load to process exit, so Start and Stop do
// nothing.
#ifndef KORVEL_THREAD_PROCESSTHREADPROXY_H_
#define KORVEL_THREAD_PROCESSTHREADPROXY_H_

#include <memory>

#include "modules/utility/include/process_thread.h"

namespace korvel {

class ProcessThreadProxy : public webrtc::ProcessThread {
 public:
  explicit ProcessThreadProxy(webrtc::ProcessThread* processThread) : m_processThread(processThread) {}
  ~ProcessThreadProxy() override = default;

  void Start() override {}
  void Stop() override {}
  void WakeUp(webrtc::Module* module) override { m_processThread->WakeUp(module); }
  void PostTask(std::unique_ptr<webrtc::QueuedTask> task) override { m_processThread->PostTask(std::move(task)); }
  void RegisterModule(webrtc::Module* module, const rtc::Location& from) override {
    m_processThread->RegisterModule(module, from);
  }
  void DeRegisterModule(webrtc::Module* module) override { m_processThread->DeRegisterModule(module); }

 private:
  webrtc::ProcessThread* const m_processThread;  // not owned; outlives every call
};

}  // namespace korvel

#endif  // KORVEL_THREAD_PROCESSTHREADPROXY_H_
