// A process thread that runs from its construction to its destruction, and
// the two that every call of the process shares: "ModuleProcessThread" and
// "PacerThread", started when the library is loaded and stopped at process
// exit.
#ifndef KORVEL_THREAD_RTCPROCESSTHREAD_H_
#define KORVEL_THREAD_RTCPROCESSTHREAD_H_

#include <memory>

#include "modules/utility/include/process_thread.h"

namespace korvel {

class RTCProcessThread {
 public:
  // Creates the thread named `name` (a literal) and starts it.
  explicit RTCProcessThread(const char* name);
  // Stops the thread, then frees it.
  ~RTCProcessThread();
  RTCProcessThread(const RTCProcessThread&) = delete;
  RTCProcessThread& operator=(const RTCProcessThread&) = delete;

  webrtc::ProcessThread* processThread() const { return m_processThread.get(); }

 private:
  std::unique_ptr<webrtc::ProcessThread> m_processThread;  // owned
};

// Created by static initialisation at library load, "ModuleProcessThread"
// first, and released at process exit in reverse order.
extern std::unique_ptr<RTCProcessThread> g_moduleThread;
extern std::unique_ptr<RTCProcessThread> g_pacerThread;

}  // namespace korvel

#endif  // KORVEL_THREAD_RTCPROCESSTHREAD_H_
