// Script class TestStream: a stand-in for a connection add-on MediaStream,
// with the MediaFilter wrapper layout, so that script tests can bind frame
// objects to it. As a publisher it feeds RTP to the sink bound to it; as a
// subscriber it records what a packetizer delivers. Script thread only. As a
// connection add-on stream does, a closed one keeps its core until it is
// collected: frame objects still bound to it (which hold this object) may
// reach it until they are closed.
//
//   feed(buffer[, kind])  to the bound video sink, or with kind "audio" to
//                         the audio sink: its result, -1 without one
//   takePackets()         the packets delivered since the last take
//   videoSinkSsrc()       the video sink SSRC a packetizer set
//   close()               later calls do nothing
#ifndef FRAMEKIT_TESTSTREAM_H_
#define FRAMEKIT_TESTSTREAM_H_

#include <nan.h>

#include <memory>

#include "ScriptClass.h"
#include "ScriptWrap.h"
#include "StreamDouble.h"
#include "quib_base/MediaWrapper.h"

class TestStream : public script_class::ScriptClass<TestStream, MediaFilter, script_wrap::Kind::kMediaFilter> {
 public:
  static void Init(v8::Local<v8::Object> exports);

  frames_test::StreamDouble* me = nullptr;  // owned; null after close

 private:
  std::unique_ptr<frames_test::StreamDouble> closedCore;  // `me` after close

  static NAN_METHOD(New);
  static NAN_METHOD(feed);
  static NAN_METHOD(takePackets);
  static NAN_METHOD(videoSinkSsrc);
  static NAN_METHOD(close);
};

#endif  // FRAMEKIT_TESTSTREAM_H_
