// Script class AudioFramePacketizer over quib_base::AudioFramePacketizer.
//
//   new AudioFramePacketizer()            no MID
//   new AudioFramePacketizer(mid, extId)  exactly two arguments: the MID on
//                                         that extension id
//   bindTransport(stream)                 a connection add-on MediaStream object
//   unbindTransport()
//   enable(flag)                          missing: false
//   ssrc()                                the sender's SSRC
//   setOwner(owner)                       the value's string conversion
//   close()                               deletes the core; later calls do nothing
//
// The wrapper layout is FrameDestination (FrameWrapper.h), tagged
// kFrameDestination: frame sources of this and other add-ons read dest from
// it. No method throws an error of its own; an argument of the wrong kind is
// ignored. Everything runs on the script thread.
#ifndef GLAVIN_AUDIOFRAMEPACKETIZERWRAPPER_H_
#define GLAVIN_AUDIOFRAMEPACKETIZERWRAPPER_H_

#include <nan.h>

#include "FrameClass.h"
#include "FrameWrapper.h"
#include "quib_base/AudioFramePacketizer.h"

class AudioFramePacketizer : public glavin::FrameClass<AudioFramePacketizer, FrameDestination> {
 public:
  static NAN_MODULE_INIT(Init);

  quib_base::AudioFramePacketizer* me = nullptr;  // owned; null after close
  Nan::Persistent<v8::Object> boundStream;        // held while bound: see FrameClass::bindTransport

 private:
  static NAN_METHOD(New);
  static NAN_METHOD(setOwner);
};

#endif  // GLAVIN_AUDIOFRAMEPACKETIZERWRAPPER_H_
