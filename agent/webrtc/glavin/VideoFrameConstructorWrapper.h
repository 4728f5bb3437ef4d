// Script class VideoFrameConstructor over quib_base::VideoFrameConstructor,
// and the core's video-information listener.
//
//   new VideoFrameConstructor(callback[, transportccExtId[, base]])
//                                  with exactly three arguments, `base` is
//                                  undefined, null or a VideoFrameConstructor
//                                  (else a TypeError); an open base lends its
//                                  adapter object
//   bindTransport(stream)          a connection add-on MediaStream object
//   unbindTransport()
//   enable(flag)                   missing: false
//   addDestination(dest)           an object with a FrameDestination wrapper;
//   removeDestination(dest)          a closed one is ignored
//   setBitrate(kbps)               no effect
//   requestKeyFrame()              at once, not coalesced
//   close()                        deletes the core; later calls do nothing
//
// The callback gets each video-information text, on the script thread. A
// non-function callback drops the texts.
//
// Threads: the methods and the delivery of the texts run on the script
// thread; onVideoInfo on korvel's "DecodingQueue", which only queues the
// text (script_events). The script thread calls the callback with no lock
// held, so the callback may close or disable the constructor, and the
// decoding thread never waits for script code.
//
// Lifetime: the script object stays referenced while open. close() deletes
// the core (after which no text can arrive), closes the text queue and
// drops the reference, after which the wrapper may be collected.
// The wrapper layout is MediaSink (MediaWrapper.h), tagged kMediaSink.
#ifndef GLAVIN_VIDEOFRAMECONSTRUCTORWRAPPER_H_
#define GLAVIN_VIDEOFRAMECONSTRUCTORWRAPPER_H_

#include <nan.h>

#include <string>

#include "FrameClass.h"
#include "ScriptEventQueue.h"
#include "quib_base/MediaWrapper.h"
#include "quib_base/VideoFrameConstructor.h"

class VideoFrameConstructor : public glavin::FrameClass<VideoFrameConstructor, MediaSink>,
                              public quib_base::VideoInfoListener {
 public:
  static NAN_MODULE_INIT(Init);

  // From "DecodingQueue".
  void onVideoInfo(const std::string& text) override;

  quib_base::VideoFrameConstructor* me = nullptr;  // owned; null after close
  quib_base::FrameSource* src = nullptr;           // the same core; null after close
  Nan::Persistent<v8::Object> boundStream;         // held while bound: see FrameClass::bindTransport

 private:
  VideoFrameConstructor() = default;
  ~VideoFrameConstructor() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(close);
  static NAN_METHOD(setBitrate);
  static NAN_METHOD(requestKeyFrame);

  // The texts for the callback; none without a function callback.
  script_events::ScriptTextQueue<> texts_{*this, "VideoInfo", false};
};

#endif  // GLAVIN_VIDEOFRAMECONSTRUCTORWRAPPER_H_
