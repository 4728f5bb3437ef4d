#include "korvel/thread/RTCProcessThread.h"

namespace korvel {

RTCProcessThread::RTCProcessThread(const char* name) : m_processThread(webrtc::ProcessThread::Create(name)) {
  m_processThread->Start();
}

RTCProcessThread::~RTCProcessThread() {
  m_processThread->Stop();
  m_processThread.reset();
}

// Both in this one unit, so their order is fixed: the module thread starts
// first and, being destroyed in reverse, stops last. The engine code they
// run uses only function-local statics, so it works this early.
std::unique_ptr<RTCProcessThread> g_moduleThread(new RTCProcessThread("ModuleProcessThread"));
std::unique_ptr<RTCProcessThread> g_pacerThread(new RTCProcessThread("PacerThread"));

}  // namespace korvel
