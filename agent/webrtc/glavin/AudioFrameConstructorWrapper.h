// Script class AudioFrameConstructor over quib_base::AudioFrameConstructor.
//
//   new AudioFrameConstructor()     arguments are ignored
//   bindTransport(stream)           a connection add-on MediaStream object
//   unbindTransport()
//   enable(flag)                    missing: false
//   addDestination(dest)            an object with a FrameDestination wrapper
//   removeDestination(dest)
//   close()                         deletes the core; later calls do nothing
//
// The wrapper layout is AudioFrameConstructorWrapper (FrameWrapper.h),
// tagged kAudioFrameConstructor: the connection add-on reads msink from it as
// a MediaSink, the ranking add-on src as an input. No method throws; an
// argument of the wrong kind is ignored (FrameClass.h). Everything runs on
// the script thread.
#ifndef GLAVIN_AUDIOFRAMECONSTRUCTORWRAPPER_H_
#define GLAVIN_AUDIOFRAMECONSTRUCTORWRAPPER_H_

#include <nan.h>

#include "FrameClass.h"
#include "FrameWrapper.h"
#include "quib_base/AudioFrameConstructor.h"

// `me` (owned; null after close) and `src` come with the layout.
class AudioFrameConstructor : public glavin::FrameClass<AudioFrameConstructor, AudioFrameConstructorWrapper> {
 public:
  static NAN_MODULE_INIT(Init);

  Nan::Persistent<v8::Object> boundStream;  // held while bound: see FrameClass::bindTransport

 private:
  static NAN_METHOD(New);
};

#endif  // GLAVIN_AUDIOFRAMECONSTRUCTORWRAPPER_H_
