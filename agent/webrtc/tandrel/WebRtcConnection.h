// Script class WebRtcConnection: the script layer's handle on one peer
// connection (ferux::WebRtcConnection, `me`).
//
// Threads: every method, the constructor, the event delivery and the
// destructor run on the script thread. notifyEvent comes from the
// connection's worker, its IO worker and the script thread itself, with the
// core's listener mutex held, so it only queues: it appends to the event
// queue under `mutex` and wakes the script thread through a uv_async_t.
// The script thread takes the whole queue out under `mutex` and calls the
// callback with it released, so a callback may call any method (init,
// createOffer, close) without deadlocking.
//
// Ownership: the script object owns the wrapper (Nan::ObjectWrap, weak);
// the wrapper shares the core connection with its streams and posted tasks
// and releases it in close(). The uv_async_t lives on the heap and is freed
// by its close callback, so the wrapper may go before the loop has finished
// closing it. A wrapper collected without close() closes its core.
#ifndef TANDREL_WEBRTCCONNECTION_H_
#define TANDREL_WEBRTCCONNECTION_H_

#include <nan.h>
#include <uv.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "events/ConnectionEventQueue.h"
#include "ferux/WebRtcConnection.h"
#include "ferux/logger.h"

namespace ferux {
class MediaStream;
}

class WebRtcConnection : public Nan::ObjectWrap, public ferux::WebRtcConnectionEventListener {
  DECLARE_LOGGER();

 public:
  static NAN_MODULE_INIT(Init);

  // The wrapper of `value`, or null after throwing a TypeError naming
  // `what` when `value` is no script WebRtcConnection.
  static WebRtcConnection* unwrap(v8::Local<v8::Value> value, const char* what);

  // ferux::WebRtcConnectionEventListener: any thread; only queues.
  void notifyEvent(ferux::WebRTCEvent event, const std::string& message, const std::string& stream_id) override;

  std::shared_ptr<ferux::WebRtcConnection> me;  // script thread; empty once closed

  static Nan::Persistent<v8::Function> constructor;

 private:
  WebRtcConnection();
  ~WebRtcConnection() override;

  // Detaches listener and core, closes the wake-up handle. Idempotent.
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

  // The script thread's callback of async_: delivers the queued events.
  static void eventsCallback(uv_async_t* handle);

  std::mutex mutex;                      // guards `events` and `dropped_`
  tandrel::ConnectionEventQueue events;  // queued by notifyEvent, bounded until init
  size_t dropped_ = 0;                   // events dropped before init
  // Shared so that a callback that replaces it (init) does not free the
  // function that is running.
  std::shared_ptr<Nan::Callback> eventCallback_;  // script thread
  uv_async_t* async_ = nullptr;  // owned until uv_close; data: this wrapper or null

  static Nan::Persistent<v8::FunctionTemplate> tmpl_;
};

#endif  // TANDREL_WEBRTCCONNECTION_H_
