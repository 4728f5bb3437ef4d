// Script class VideoFramePacketizer over quib_base::VideoFramePacketizer.
//
//   new VideoFramePacketizer(red, ulpfec)
//   new VideoFramePacketizer(red, ulpfec, transportccExtId)   exactly three
//   new VideoFramePacketizer(red, ulpfec, any, mid, midExtId[, selfRequestKeyframe])
//   bindTransport(stream)        a connection add-on MediaStream object
//   unbindTransport()
//   enable(flag)                 missing: false
//   ssrc()                       the sender's SSRC
//   close()                      deletes the core; later calls do nothing
//
// The wrapper layout is FrameDestination (FrameWrapper.h), tagged
// kFrameDestination: frame sources of this and other add-ons read dest from
// it. No method throws an error of its own; an argument of the wrong kind is
// ignored. Everything runs on the script thread.
#ifndef GLAVIN_VIDEOFRAMEPACKETIZERWRAPPER_H_
#define GLAVIN_VIDEOFRAMEPACKETIZERWRAPPER_H_

#include <nan.h>

#include "FrameClass.h"
#include "FrameWrapper.h"
#include "quib_base/VideoFramePacketizer.h"

class VideoFramePacketizer : public glavin::FrameClass<VideoFramePacketizer, FrameDestination> {
 public:
  static NAN_MODULE_INIT(Init);

  quib_base::VideoFramePacketizer* me = nullptr;  // owned; null after close
  Nan::Persistent<v8::Object> boundStream;        // held while bound: see FrameClass::bindTransport

 private:
  static NAN_METHOD(New);
};

#endif  // GLAVIN_VIDEOFRAMEPACKETIZERWRAPPER_H_
