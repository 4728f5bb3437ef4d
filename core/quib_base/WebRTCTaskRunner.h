// One process thread on which senders' RTP modules are driven.
#ifndef QUIB_BASE_WEBRTCTASKRUNNER_H_
#define QUIB_BASE_WEBRTCTASKRUNNER_H_

#include <memory>

#include "modules/include/module.h"
#include "modules/utility/include/process_thread.h"

namespace quib_base {

class WebRTCTaskRunner {
 public:
  // A stopped thread named `name` (a literal).
  explicit WebRTCTaskRunner(const char* name);
  WebRTCTaskRunner(const WebRTCTaskRunner&) = delete;
  WebRTCTaskRunner& operator=(const WebRTCTaskRunner&) = delete;

  void Start();
  void Stop();
  // The thread runs `module` from now until DeRegisterModule returns.
  void RegisterModule(webrtc::Module* module);
  void DeRegisterModule(webrtc::Module* module);

 private:
  const std::unique_ptr<webrtc::ProcessThread> m_processThread;  // owned
};

}  // namespace quib_base

#endif  // QUIB_BASE_WEBRTCTASKRUNNER_H_
