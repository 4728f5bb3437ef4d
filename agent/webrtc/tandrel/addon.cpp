// Entry of the tandrel add-on, registered under the module name "addon".
// The class loggers are made by each unit's static initialisation, before
// InitAll runs.
#include <nan.h>

#include "IOThreadPool.h"
#include "MediaStream.h"
#include "ThreadPool.h"
#include "WebRtcConnection.h"
#include "dtls/DtlsSocketContext.h"

NAN_MODULE_INIT(InitAll) {
  // The process certificate and key exist before any script object does.
  dtls::DtlsSocketContext::Init();
  WebRtcConnection::Init(target);
  MediaStream::Init(target);
  ThreadPool::Init(target, "ThreadPool");
  IOThreadPool::Init(target, "IOThreadPool");
}

NODE_MODULE(addon, InitAll)
