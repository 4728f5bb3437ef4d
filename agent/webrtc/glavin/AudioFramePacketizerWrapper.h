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

#include "FrameWrapper.h"
#include "quib_base/AudioFramePacketizer.h"

class AudioFramePacketizer : public FrameDestination {
 public:
  static NAN_MODULE_INIT(Init);

  quib_base::AudioFramePacketizer* me = nullptr;  // owned; null after close

 private:
  static NAN_METHOD(New);
  static NAN_METHOD(close);
  static NAN_METHOD(bindTransport);
  static NAN_METHOD(unbindTransport);
  static NAN_METHOD(enable);
  static NAN_METHOD(ssrc);
  static NAN_METHOD(setOwner);

  // The open wrapper of the receiver, or null.
  static AudioFramePacketizer* self(const Nan::FunctionCallbackInfo<v8::Value>& info);

  static Nan::Persistent<v8::Function> constructor;
};

#endif  // GLAVIN_AUDIOFRAMEPACKETIZERWRAPPER_H_
