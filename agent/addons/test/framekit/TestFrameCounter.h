// Script class TestFrameCounter: a frame destination with the shared
// FrameDestination wrapper layout that only counts what it receives
// (framekit::CountingDestination), for runs too long to record every frame.
// Frames may arrive on any thread; the methods run on the script thread.
// The core is deleted by close() alone, which must follow its removal from
// every source that added it.
//
//   counts()   { audio: { frames, bytes }, video: { frames, bytes, keyFrames } }
//   close()    later calls do nothing
#ifndef FRAMEKIT_TESTFRAMECOUNTER_H_
#define FRAMEKIT_TESTFRAMECOUNTER_H_

#include <nan.h>

#include "FrameWrapper.h"
#include "ScriptClass.h"
#include "ScriptWrap.h"
#include "quib_base/testkit/FrameKit.h"

class TestFrameCounter
    : public script_class::ScriptClass<TestFrameCounter, FrameDestination, script_wrap::Kind::kFrameDestination> {
 public:
  static void Init(v8::Local<v8::Object> exports);

  framekit::CountingDestination* me = nullptr;  // owned; null after close

 private:
  static NAN_METHOD(New);
  static NAN_METHOD(counts);
  static NAN_METHOD(close);
};

#endif  // FRAMEKIT_TESTFRAMECOUNTER_H_
