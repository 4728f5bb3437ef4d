// Script class WebRtcConnection: the script layer's handle on one peer
// connection (ferux::WebRtcConnection, `me`).
//
// Threads: every method, the constructor, the event delivery and the
// destructor run on the script thread. notifyEvent comes from the
// connection's worker, its IO worker and the script thread itself, with the
// core's listener mutex held, so it only queues (script_events): the script
// thread takes the whole queue out and calls the callback with no lock
// held, so a callback may call any method (init, createOffer, close)
// without deadlocking.
//
// Ownership: the script object owns the wrapper (Nan::ObjectWrap, weak);
// the wrapper shares the core connection with its streams and posted tasks
// and releases it in close(). A wrapper collected without close() closes
// its core.
#ifndef TANDREL_WEBRTCCONNECTION_H_
#define TANDREL_WEBRTCCONNECTION_H_

#include <nan.h>

#include <atomic>
#include <memory>
#include <string>

#include "ScriptClass.h"
#include "ScriptEventQueue.h"
#include "events/ConnectionEventQueue.h"
#include "ferux/WebRtcConnection.h"
#include "ferux/logger.h"

namespace ferux {
class MediaStream;
}

class WebRtcConnection : public script_class::ScriptClass<WebRtcConnection>,
                         public ferux::WebRtcConnectionEventListener {
  DECLARE_LOGGER();

 public:
  static NAN_MODULE_INIT(Init);

  // ferux::WebRtcConnectionEventListener: any thread; only queues.
  void notifyEvent(ferux::WebRTCEvent event, const std::string& message, const std::string& stream_id) override;

  std::shared_ptr<ferux::WebRtcConnection> me;  // script thread; empty once closed

 private:
  WebRtcConnection();
  ~WebRtcConnection() override;

  // Detaches listener and core, closes the event queue. Idempotent.
  void closeCore();

  static NAN_METHOD(New);
  static NAN_METHOD(stop);
  static NAN_METHOD(close);
  static NAN_METHOD(init);
  static NAN_METHOD(setRemoteSdp);
  static NAN_METHOD(addRemoteCandidate);
  static NAN_METHOD(removeRemoteCandidate);
  static NAN_METHOD(getLocalSdp);
  static NAN_METHOD(getCurrentState);
  static NAN_METHOD(createOffer);
  static NAN_METHOD(addMediaStream);
  static NAN_METHOD(removeMediaStream);
  static NAN_METHOD(setAudioSsrc);
  static NAN_METHOD(getAudioSsrcMap);
  static NAN_METHOD(setVideoSsrcList);
  static NAN_METHOD(getVideoSsrcMap);

  static bool eventArgs(const tandrel::ConnectionEventQueue::Event& event, v8::Local<v8::Value> (&argv)[3]);

  // Queued by notifyEvent, bounded until init gives the callback.
  script_events::ScriptEventQueue<tandrel::ConnectionEventQueue::Event, 3, tandrel::ConnectionEventQueue> events_{
      *this, "WebRtcConnection:event", &eventArgs, true};
  std::atomic<bool> warned_drop_{false};  // the warning of events dropped before init was given
};

#endif  // TANDREL_WEBRTCCONNECTION_H_
