// Script class TestFrameDestination: a frame destination with the shared
// FrameDestination wrapper layout that records what it receives and sends
// feedback to its sources. Frames may arrive on any thread; the methods run
// on the script thread. The core object is deleted by close() alone, which
// must follow its removal from every source that added it.
//
//   takeFrames()          the frames received since the last take
//   waitFrames(count, ms) true once `count` frames wait
//   takeMetaData()        the metadata received since the last take
//   sendFeedback(msg)     to the audio or video source, by msg.type
//   hasSource(kind)       whether a source of that kind is set
//   close()               later calls do nothing
#ifndef FRAMEKIT_TESTFRAMEDESTINATION_H_
#define FRAMEKIT_TESTFRAMEDESTINATION_H_

#include <nan.h>

#include "FrameWrapper.h"
#include "ScriptClass.h"
#include "ScriptWrap.h"
#include "quib_base/testkit/FrameKit.h"

class TestFrameDestination
    : public script_class::ScriptClass<TestFrameDestination, FrameDestination, script_wrap::Kind::kFrameDestination> {
 public:
  static void Init(v8::Local<v8::Object> exports);

  framekit::RecordingDestination* me = nullptr;  // owned; null after close

 private:
  static NAN_METHOD(New);
  static NAN_METHOD(takeFrames);
  static NAN_METHOD(waitFrames);
  static NAN_METHOD(takeMetaData);
  static NAN_METHOD(sendFeedback);
  static NAN_METHOD(hasSource);
  static NAN_METHOD(close);
};

#endif  // FRAMEKIT_TESTFRAMEDESTINATION_H_
