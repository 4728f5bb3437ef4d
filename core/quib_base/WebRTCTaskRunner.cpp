/*
 * Forwards each call to one owned webrtc::ProcessThread and adds no locking or state of its own,
 * so that class's threading and ordering rules bind callers directly.
 */
#include "quib_base/WebRTCTaskRunner.h"

namespace quib_base {

WebRTCTaskRunner::WebRTCTaskRunner(const char* name) : m_processThread(webrtc::ProcessThread::Create(name)) {}

void WebRTCTaskRunner::Start() { m_processThread->Start(); }

void WebRTCTaskRunner::Stop() { m_processThread->Stop(); }

void WebRTCTaskRunner::RegisterModule(webrtc::Module* module) {
  // The location is a fixed literal, so it is the same for every module, whoever registers it.
  m_processThread->RegisterModule(module, rtc::Location("RegisterModule", "core/quib_base/WebRTCTaskRunner.cpp:55"));
}

void WebRTCTaskRunner::DeRegisterModule(webrtc::Module* module) { m_processThread->DeRegisterModule(module); }

}  // namespace quib_base
