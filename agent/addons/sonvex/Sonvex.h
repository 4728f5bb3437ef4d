// Script class Sonvex: the ranking core as a script object. It owns one
// quib_base::Sonvex, acts as its Visitor, and hands every rank change to the
// script callback as a JSON text: one [stream id, owner id] pair per output,
// in the order the outputs were added.
//
//   new Sonvex(callback[, detectMute, minChangeInterval])
//   addOutput(dest)                  an object with the FrameDestination layout
//   addInput(src, streamId, ownerId) a frame source: an object tagged with the
//                                    FrameSource layout, or an AudioFrameConstructor
//   removeInput(streamId)            true once removed, false after 1 s
//   close()                          later calls do nothing
//
// Threads: every method runs on the script thread; rank changes come on the
// core's IO service thread, are queued under `mutex` and reach the script
// thread through `async_`. The callback runs with no lock held, so it may
// call any method, close() included.
//
// Lifetime: the script object stays referenced while open, so a collected
// object can never leave its core running. close() deletes the core (its
// thread joined), then closes `async_`; the close callback drops the
// reference, after which the wrapper may be collected.
#ifndef SONVEX_SONVEX_H_
#define SONVEX_SONVEX_H_

#include <nan.h>
#include <uv.h>

#include <queue>
#include <string>

#include <boost/thread/mutex.hpp>

#include "quib_base/selector/Sonvex.h"

class Sonvex : public Nan::ObjectWrap, public quib_base::Sonvex::Visitor {
 public:
  static NAN_MODULE_INIT(Init);

  // From the core's IO service thread.
  void onRankChange(quib_base::Sonvex::RankList updates) override;

 private:
  Sonvex() = default;
  ~Sonvex() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(close);
  static NAN_METHOD(addOutput);
  static NAN_METHOD(addInput);
  static NAN_METHOD(removeInput);

  // Script thread, run by the loop after uv_async_send.
  static void Callback(uv_async_t* handle);
  static void onAsyncClosed(uv_handle_t* handle);

  void release();

  quib_base::Sonvex* me = nullptr;  // owned; null after close()

  boost::mutex mutex;                   // guards jsonChanges
  std::queue<std::string> jsonChanges;  // texts not yet handed to the script

  Nan::Callback* callback_ = nullptr;  // owned; null for a non-function callback and after close()
  uv_async_t async_;                   // its data points back to this object
  Nan::AsyncResource* asyncResource_ = nullptr;  // owned; "RankChange"; null after close()

  static Nan::Persistent<v8::Function> constructor;
};

#endif  // SONVEX_SONVEX_H_
