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
// core's IO service thread and are only queued (script_events). The
// callback runs with no lock held, so it may call any method, close()
// included.
//
// Lifetime: the script object stays referenced while open, so a collected
// object can never leave its core running. close() deletes the core (its
// thread joined), closes the text queue and drops the reference, after
// which the wrapper may be collected.
#ifndef SONVEX_SONVEX_H_
#define SONVEX_SONVEX_H_

#include <nan.h>

#include <string>

#include "ScriptClass.h"
#include "ScriptEventQueue.h"
#include "quib_base/selector/Sonvex.h"

class Sonvex : public script_class::ScriptClass<Sonvex>, public quib_base::Sonvex::Visitor {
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

  quib_base::Sonvex* me = nullptr;  // owned; null after close()

  // The JSON texts for the callback; none without a function callback.
  script_events::ScriptTextQueue<> changes_{*this, "RankChange", true};

  friend class script_class::ScriptClass<Sonvex>;  // reads `me`
};

#endif  // SONVEX_SONVEX_H_
