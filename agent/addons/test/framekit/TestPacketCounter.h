// Script class TestPacketCounter: a stream receiver with the MediaSink
// wrapper layout of a frame constructor, so that a connection add-on stream
// takes it in setVideoReceiver and setAudioReceiver; it counts the RTP
// delivered to it (quib_base/testkit/PacketCounter.h). Script thread only;
// the core is deleted by close(), after the streams that deliver to it are
// closed or rebound.
//
//   counts()   { audio: { packets, bytes, numbered, otherSsrc }, video: { ... } }
//   close()    later calls do nothing
#ifndef FRAMEKIT_TESTPACKETCOUNTER_H_
#define FRAMEKIT_TESTPACKETCOUNTER_H_

#include <nan.h>

#include "ScriptClass.h"
#include "ScriptWrap.h"
#include "quib_base/MediaWrapper.h"
#include "quib_base/testkit/PacketCounter.h"

class TestPacketCounter
    : public script_class::ScriptClass<TestPacketCounter, MediaSink, script_wrap::Kind::kMediaSink> {
 public:
  static void Init(v8::Local<v8::Object> exports);

  framekit::PacketCounter* me = nullptr;  // owned; null after close

 private:
  static NAN_METHOD(New);
  static NAN_METHOD(counts);
  static NAN_METHOD(close);
};

#endif  // FRAMEKIT_TESTPACKETCOUNTER_H_
