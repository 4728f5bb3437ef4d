// Script class TestFrameSource: a frame source with the shared FrameSource
// wrapper layout, through which a test pushes frames and metadata.
// Script thread only; the core object is deleted by close() alone.
//
//   pushFrame(frame)              delivers it now, on the script thread
//   pushMetaData(type, payload)   delivers metadata now
//   addDestination(kind, dest)    kind "audio", "video" or "data"; dest any
//   removeDestination(kind, dest)   object with the FrameDestination layout
//   takeFeedback()                the feedback received since the last take
//   waitFeedback(count, ms)       true once `count` messages wait
//   close()                       later calls do nothing
#ifndef FRAMEKIT_TESTFRAMESOURCE_H_
#define FRAMEKIT_TESTFRAMESOURCE_H_

#include <nan.h>

#include "FrameWrapper.h"
#include "ScriptClass.h"
#include "ScriptWrap.h"
#include "quib_base/testkit/FrameKit.h"

class TestFrameSource
    : public script_class::ScriptClass<TestFrameSource, FrameSource, script_wrap::Kind::kFrameSource> {
 public:
  static void Init(v8::Local<v8::Object> exports);

  framekit::PushSource* me = nullptr;  // owned; null after close

 private:
  static NAN_METHOD(New);
  static NAN_METHOD(pushFrame);
  static NAN_METHOD(pushMetaData);
  static NAN_METHOD(addDestination);
  static NAN_METHOD(removeDestination);
  static NAN_METHOD(takeFeedback);
  static NAN_METHOD(waitFeedback);
  static NAN_METHOD(close);
};

#endif  // FRAMEKIT_TESTFRAMESOURCE_H_
