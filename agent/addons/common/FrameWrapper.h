// Script wrapper bases over the frame pipeline, read across add-ons: the
// wrapper header of Nan::ObjectWrap (virtual table, refs_, handle_, the same
// layout as node::ObjectWrap), then one pointer. Another add-on reads that
// pointer right after the header, so nothing may come between them, and the
// wrapper destructor never touches it (the script class owns the object).
// The audio frame constructor's base has the MediaSink layout first.
//
// Objects with these bases use ScriptWrap's two internal fields, tagged
// kFrameSource, kFrameDestination or kAudioFrameConstructor.
#ifndef ADDONS_COMMON_FRAMEWRAPPER_H_
#define ADDONS_COMMON_FRAMEWRAPPER_H_

#include <nan.h>
#include <node_object_wrap.h>

#include "quib_base/MediaWrapper.h"

namespace quib_base {
class AudioFrameConstructor;
class FrameSource;
class FrameDestination;
}  // namespace quib_base

// Base of script objects that are a frame source.
class FrameSource : public Nan::ObjectWrap {
 public:
  quib_base::FrameSource* src = nullptr;  // not owned by the base; null once closed
};

// Base of script objects that are a frame destination.
class FrameDestination : public Nan::ObjectWrap {
 public:
  quib_base::FrameDestination* dest = nullptr;  // not owned by the base; null once closed
};

// Base of the audio frame constructor's script objects: the MediaSink layout
// (the connection add-on reads msink), then the core and the core as a frame
// source (the ranking add-on reads src to take it as an input).
class AudioFrameConstructorWrapper : public MediaSink {
 public:
  quib_base::AudioFrameConstructor* me = nullptr;  // owned by the script class; null once closed
  quib_base::FrameSource* src = nullptr;           // the same core; null once closed
};

static_assert(sizeof(Nan::ObjectWrap) == sizeof(node::ObjectWrap), "both wrapper headers have one size");
static_assert(sizeof(FrameSource) == sizeof(Nan::ObjectWrap) + sizeof(void*), "src right after the header");
static_assert(sizeof(FrameDestination) == sizeof(Nan::ObjectWrap) + sizeof(void*), "dest right after the header");
static_assert(sizeof(AudioFrameConstructorWrapper) == sizeof(MediaSink) + 2 * sizeof(void*), "me, src after msink");

#endif  // ADDONS_COMMON_FRAMEWRAPPER_H_
